#include "cli/slot_runner.h"

#include "cli/ordered_observer.h"
#include "foundation/file_utils.h"
#include "foundation/format_thousands.h"
#include "foundation/path_utils.h"
#include "foundation/thread_budget.h"
#include "string_table.h"
#include "worker/result_log.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <unistd.h>

namespace tarvex {

namespace {

void AddStatistics(RunStatistics& sum, const RunStatistics& part) {
    for (const CandidateStatistics& candidate : part.candidates) {
        auto found = std::find_if(sum.candidates.begin(), sum.candidates.end(),
                                  [&](const auto& c) { return c.label == candidate.label; });
        if (found == sum.candidates.end()) {
            sum.candidates.push_back(candidate);
            continue;
        }
        found->entriesWon += candidate.entriesWon;
        found->bytesSaved += candidate.bytesSaved;
        found->seconds += candidate.seconds;
    }
    sum.assemblySeconds += part.assemblySeconds;
    sum.archivesFailed += part.archivesFailed;
    sum.totalSaved += part.totalSaved;
}

std::string TotalText(std::string_view format, std::int64_t saved) {
    char text[256];
    std::snprintf(text, sizeof text, format.data(), FormatThousands(saved).c_str());
    return text;
}

} // namespace

RunStatistics RunInSlots(const AppSettings& settings, const JobQueue& queue,
                         std::deque<RunControl>& controls, unsigned poolThreads, bool dryRun,
                         WorkerObserver& observer) {
    const std::uint64_t totalBytes = SumArchiveSizes(queue);
    OrderedObserver ordered(observer, static_cast<std::uint32_t>(queue.size()), totalBytes);
    ThreadBudget::Shared().SetTotal(poolThreads);
    std::atomic<std::size_t> next{0};
    std::deque<AppSettings> slotSettings;
    std::vector<std::unique_ptr<RecompressWorker>> workers;
    std::vector<std::string> slotFolders;
    for (std::size_t slot = 0; slot < controls.size(); ++slot)
        slotFolders.push_back(
            JoinPath(settings.WorkFolder(), "slot" + std::to_string(slot + 1) + "/"));
    for (std::size_t slot = 0; slot < controls.size(); ++slot) {
        AppSettings& own = slotSettings.emplace_back(settings);
        own.workFolder = slotFolders[slot];
        own.otherScratchRoots = slotFolders;
        own.sharedWorkFolder = settings.WorkFolder();
        // A private folder of this user; a link or file in its place is
        // removed, never followed. Its content stays: each worker empties
        // only its own scratch folders in it, and an archive in it is
        // refused. When it cannot be had, each archive says so.
        PreparePrivateFolder(own.workFolder);
        workers.push_back(std::make_unique<RecompressWorker>(own, controls[slot], ordered));
    }
    // Every archive's central directory is read once here for the time
    // estimate, not once per slot.
    std::vector<std::uint64_t> work;
    for (const std::string& path : queue)
        work.push_back(ArchiveWork(path));
    const auto runSlot = [&](unsigned slot) {
        WorkerContext context;
        context.dryRun = dryRun;
        context.sharedNext = &next;
        context.work = &work;
        context.reportTotal = false;
        ThreadBudget::Shared().EnterWorker();
        workers[slot]->Run(queue, context);
        ThreadBudget::Shared().LeaveWorker();
    };
    {
        // The slots that start share the queue; with none, this thread
        // works through it alone.
        std::vector<std::jthread> threads;
        if (StartThreads(threads, static_cast<unsigned>(workers.size()), runSlot) == 0)
            runSlot(0);
    }
    ordered.Flush();
    ThreadBudget::Shared().SetTotal(0);

    RunStatistics statistics;
    for (const auto& worker : workers)
        AddStatistics(statistics, worker->Statistics());
    for (const AppSettings& own : slotSettings)
        rmdir(own.workFolder.c_str()); // the worker emptied it
    observer.ResetProgress();
    observer.SetActionLine(TotalText(ShownText(IDS_TOTAL_SAVED), statistics.totalSaved));
    if (settings.logFile && !dryRun) {
        ResultLog log;
        if (log.Open(settings.LogFolder()))
            log.WriteEntry(
                ResultLog::TotalEntry(TotalText(LoadText(IDS_TOTAL_SAVED), statistics.totalSaved)));
        log.Close();
    }
    return statistics;
}

} // namespace tarvex
