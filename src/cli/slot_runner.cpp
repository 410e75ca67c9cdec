#include "cli/slot_runner.h"

#include "cli/ordered_observer.h"
#include "foundation/format_thousands.h"
#include "foundation/thread_budget.h"
#include "string_table.h"
#include "worker/result_log.h"

#include <algorithm>
#include <memory>
#include <thread>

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
    for (const auto& [choice, count] : part.pngChoices)
        sum.pngChoices[choice] += count;
}

} // namespace

RunStatistics RunInSlots(const AppSettings& settings, const JobQueue& queue,
                         std::deque<RunControl>& controls, unsigned poolThreads, bool dryRun,
                         TerminalObserver& observer) {
    // Every archive's central directory is read once here for the progress
    // and the time estimate, not once per slot.
    std::vector<std::uint64_t> work;
    std::uint64_t totalWork = 0;
    for (const std::string& path : queue) {
        work.push_back(ArchiveWork(path));
        totalWork += work.back();
    }
    OrderedObserver ordered(observer, static_cast<std::uint32_t>(queue.size()), totalWork,
                            controls.size());
    ThreadBudget::Shared().SetTotal(poolThreads);
    std::atomic<std::size_t> next{0};
    std::vector<std::unique_ptr<RecompressWorker>> workers;
    // Each worker makes its own scratch folder under the work folder.
    for (std::size_t slot = 0; slot < controls.size(); ++slot)
        workers.push_back(
            std::make_unique<RecompressWorker>(settings, controls[slot], ordered.Slot(slot)));
    const auto runSlot = [&](unsigned slot) {
        WorkerContext context;
        context.dryRun = dryRun;
        context.sharedNext = &next;
        context.work = &work;
        context.reportTotal = false;
        workers[slot]->Run(queue, context);
        // Its built-in work is over: renamed before its place goes back, it
        // is never seen as one of the pool beside the helper that takes it.
        NameThisThread(FinishedThreadName);
        ThreadBudget::Shared().LeaveWorker();
    };
    {
        // Every slot holds its place from the start, so that the first to
        // start takes no helpers meant for the others' own threads.
        for (std::size_t slot = 0; slot < workers.size(); ++slot)
            ThreadBudget::Shared().EnterWorker();
        std::vector<std::jthread> threads;
        const unsigned started =
            StartThreads(threads, static_cast<unsigned>(workers.size()), runSlot, SlotThreadName);
        // The slots that start share the queue; with none, this thread
        // works through it alone. Slots that did not start give their
        // places back.
        for (std::size_t slot = std::max(started, 1u); slot < workers.size(); ++slot)
            ThreadBudget::Shared().LeaveWorker();
        if (started == 0)
            runSlot(0);
    }
    ordered.Flush();
    ThreadBudget::Shared().SetTotal(0);

    RunStatistics statistics;
    for (const auto& worker : workers)
        AddStatistics(statistics, worker->Statistics());
    observer.ResetProgress();
    const std::string total = TotalText(statistics.totalSaved, dryRun);
    observer.ShowTotal(total);
    if (settings.logFile && !dryRun) {
        ResultLog log;
        if (log.Open(settings.LogFolder()))
            log.WriteEntry(ResultLog::TotalEntry(total));
        log.Close();
    }
    return statistics;
}

} // namespace tarvex
