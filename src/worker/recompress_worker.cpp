/*
 * Drives one worker thread over a queue of archives. PrepareRun lays out the run's scratch folders
 * and statistics rows. Run then claims indices, alone or from a counter shared with other workers,
 * and ProcessArchive checks each archive before handing it to RunStages. Every observer call goes
 * through Notify, which passes the control gate and then serializes on notifyMutex_. The progress
 * figures combine the work of finished archives with the pass bytes of the archive at hand, and
 * FinishRun closes the run after the loop.
 */
#include "worker/recompress_worker.h"

#include "config/startup.h"
#include "foundation/checked_sum.h"
#include "foundation/file_utils.h"
#include "foundation/format_thousands.h"
#include "foundation/memory_budget.h"
#include "foundation/path_utils.h"
#include "foundation/periodic_call.h"
#include "foundation/process_runner.h"
#include "foundation/replace_obstacle.h"
#include "foundation/run_record.h"
#include "string_table.h"
#include "worker/archive_job.h"
#include "worker/choose_entries.h"
#include "worker/extract_reason.h"
#include "worker/output_name.h"
#include "worker/replace_archive.h"
#include "zip/extract_archive.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

namespace {

// Something, even a dangling link, holds `path`.
bool NameTaken(const std::string& path) {
    // Any lstat error other than ENOENT, such as a refused search permission, also counts as
    // taken, so a name that cannot be checked is treated as occupied.
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// The shown-language format is filled with the packer's number, which PrepareRun counts from 1;
// snprintf truncates anything longer than the 31 characters the buffer holds.
std::string PackerFolderName(std::size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, LoadText(IDS_PACKER_FOLDER).data(),
                  static_cast<unsigned>(number));
    return name;
}

// FolderNotWritable and None share the general text; ProcessArchive asks only once an obstacle was
// found.
int ObstacleText(ReplaceObstacle obstacle) {
    switch (obstacle) {
    case ReplaceObstacle::ReadOnlyMount:
        return IDS_READ_ONLY_MOUNT;
    case ReplaceObstacle::Immutable:
        return IDS_IMMUTABLE;
    case ReplaceObstacle::FolderNotWritable:
    case ReplaceObstacle::None:
        break;
    }
    return IDS_FOLDER_NOT_REPLACEABLE;
}

} // namespace

// When the entry list cannot be read, the file's own size stands in, and 0 when even that fails,
// so such an archive adds nothing to the run's work total.
std::uint64_t ArchiveWork(const std::string& path) {
    EntryList entries;
    if (ListEntries(path, entries))
        return SaturatingSum(entries,
                             [](const EntryHeader& entry) { return entry.uncompressedSize; });
    std::uint64_t size = 0;
    return GetFileSize64(path, size) ? size : 0;
}

RecompressWorker::RecompressWorker(const AppSettings& settings, RunControl& control,
                                   WorkerObserver& observer)
    : settings_(settings), control_(control), observer_(observer) {}

// The gate is passed before the lock is taken, so waiting at the gate never holds notifyMutex_.
template <typename Call> void RecompressWorker::Notify(Call call) {
    control_.gate.Pass();
    const std::lock_guard lock(notifyMutex_);
    call();
}

void RecompressWorker::SetAction(const std::string& text) {
    Notify([&] { observer_.SetActionLine(text); });
}

void RecompressWorker::AddRow(std::size_t index, const std::string& path, const std::string& status,
                              const std::string& savedText) {
    Notify([&] { observer_.AddResultRow(index, path, status, savedText); });
}

// Waits while the run is paused, the wait being handed both stop flags, then reports whether a
// stop or an immediate end was asked for.
bool RecompressWorker::StopSeen() {
    control_.gate.Pass();
    control_.pause.WaitWhilePaused(&control_.stopRequested, &control_.endNow);
    return control_.stopRequested.load() || control_.endNow.load();
}

// Finds the row by label, adding a zeroed row at the end when none matches, so rows keep the order
// in which labels were first met.
CandidateStatistics& StatisticsFor(RunStatistics& statistics, const std::string& label) {
    for (CandidateStatistics& candidate : statistics.candidates)
        if (candidate.label == label)
            return candidate;
    statistics.candidates.push_back({label, 0, 0, 0});
    return statistics.candidates.back();
}

bool RecompressWorker::ResetScratchFolders(std::string& problem) {
    problem.clear();
    // Without an active record nothing can be reset; the message names either the work folder that
    // could not hold one or the refused folder with the refusal's text.
    if (!record_.Active()) {
        problem = record_.Refusal() == FolderDoubt::None
                      ? Shown(IDS_CANNOT_MAKE_SCRATCH) + settings_.WorkFolder()
                      : Shown(FolderDoubtText(record_.Refusal())) + record_.RefusedFolder();
        return false;
    }
    // Every folder is reset even after one fails, but only the first problem is kept as the
    // message.
    for (const std::string& folder : scratch_.All()) {
        const ScratchState state = record_.ResetFolder(folder);
        if (state == ScratchState::NotOurs && problem.empty())
            problem = Shown(IDS_SCRATCH_NOT_OURS) + folder;
        else if (state == ScratchState::Unusable && problem.empty())
            problem = Shown(IDS_CANNOT_EMPTY_SCRATCH);
    }
    return problem.empty();
}

void RecompressWorker::RemoveScratchFolders() {
    record_.End();
}

void RecompressWorker::PrepareRun(const WorkerContext& context) {
    // The budget below is given in megabytes: the shift by 20 turns 512 into 536870912 bytes.
    const std::size_t packerCount = settings_.PackerCount();
    // One budget for every archive in flight (the slots share the settings).
    MemoryBudget::Shared().SetTotal(settings_.memoryBudget << 20);
    // A folder of this run's own, made new: nothing of the user's is in it,
    // whatever the work folder holds. Without it every archive says so.
    record_.Begin(settings_.WorkFolder());
    const std::string root = record_.Folder();
    // Cleared so that a second Run on the same worker starts without the previous run's
    // candidates.
    scratch_ = {};
    scratch_.unzip = JoinPath(root, Text(IDS_UNZIP_FOLDER));
    // The candidates the settings make, in tie order, each in a folder.
    auto& candidates = scratch_.candidates;
    if (!settings_.skipInternZip)
        candidates.push_back({CandidateKind::Zlib, 0, JoinPath(root, Text(IDS_INTERNAL_FOLDER))});
    if (settings_.internLibdeflate)
        candidates.push_back({CandidateKind::Libdeflate, 0, JoinPath(root, "_libdeflate/")});
    if (settings_.internZopfli)
        candidates.push_back({CandidateKind::Zopfli, 0, JoinPath(root, "_zopfli/")});
    if (settings_.internOptimal)
        candidates.push_back({CandidateKind::Optimal, 0, JoinPath(root, "_optimal/")});
    // With two packers, their folders take the names PackerFolderName(1) and PackerFolderName(2),
    // after the internal candidates.
    for (std::size_t k = 1; k <= packerCount; ++k)
        candidates.push_back({CandidateKind::Packer, k, JoinPath(root, PackerFolderName(k))});
    if (settings_.internBlocks)
        candidates.push_back({CandidateKind::Blocks, 0, JoinPath(root, "_blocks/")});
    if (settings_.deep) {
        candidates.push_back({CandidateKind::Deep, 0, JoinPath(root, "_deep/")});
        scratch_.deepWork = JoinPath(root, "_deepwork/");
    }
    // A row for every candidate the settings make (zlib's always), in tie order.
    statistics_ = {};
    // The original and zlib rows come first whatever the settings; the loop skips zlib so it is
    // not listed twice when it is also a candidate.
    statistics_.candidates.push_back({CandidateLabel(CandidateKind::Original), 0, 0, 0});
    statistics_.candidates.push_back({CandidateLabel(CandidateKind::Zlib), 0, 0, 0});
    for (const ScratchLayout::CandidateFolder& candidate : candidates)
        if (candidate.kind != CandidateKind::Zlib)
            statistics_.candidates.push_back(
                {CandidateLabel(candidate.kind, candidate.packer), 0, 0, 0});
    // Extraction, then every candidate, each a pass over the archive's content.
    passes_ = 1 + static_cast<unsigned>(candidates.size());
    runStart_ = std::chrono::steady_clock::now();
    archivesFinished_ = 0;
    processedBytes_ = 0;
    workFinished_ = 0;
    totalSaved_ = 0;
    dryRun_ = context.dryRun;
    if (settings_.logFile && !dryRun_) // a dry run leaves no trace
        log_.Open(settings_.LogFolder());
}

void RecompressWorker::Run(const JobQueue& queue, const WorkerContext& context) {
    control_.workerRunning = true;
    // setpriority is given the thread id, so only the calling thread's niceness changes.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()),
                NiceValueFromPriority(ThreadPriorityFromName(settings_.threadPriority)));
    PrepareRun(context);
    // Without shared figures, every queued archive's directory is read here before the first
    // archive starts.
    std::vector<std::uint64_t> ownWork;
    if (context.work == nullptr)
        for (const std::string& path : queue)
            ownWork.push_back(ArchiveWork(path));
    const std::vector<std::uint64_t>& work = context.work ? *context.work : ownWork;
    queueLength_ = static_cast<std::uint32_t>(queue.size());
    workTotal_ = SaturatingSum(work, [](std::uint64_t size) { return size; });
    // Shown before any archive starts, so the total work is visible at once.
    Notify([&] { observer_.ShowStatistics(CurrentValues()); });

    // Looked at before anything is removed: such a path lies in a scratch
    // folder of this run, of another one at work, or of one that was killed.
    // What killed runs left goes (a dry run removes nothing), but not a
    // scratch folder that holds an archive named here.
    const std::vector<FileStamp> scratchFolders = RecordedFolders(settings_.WorkFolder());
    // The flags are taken per index before any leftovers are removed, because the removal could
    // otherwise take away the folders that tell whether a path lies in scratch space.
    std::vector<bool> insideScratch;
    std::vector<std::string> keptPaths;
    for (const std::string& path : queue) {
        insideScratch.push_back(LiesInFolder(path, scratchFolders));
        if (insideScratch.back())
            keptPaths.push_back(path);
    }
    if (!dryRun_)
        RemoveLeftoversOfEndedRuns(settings_.WorkFolder(), keptPaths);
    // Into one output folder, of archives of one name only the first in the
    // queue goes, however the slots take them.
    std::vector<bool> outputNameTwice(queue.size(), false);
    if (!settings_.outputFolder.empty()) {
        std::set<std::string> names;
        // insert returns false for a name met before, so of two queued archives with the same
        // output name, the lower index passes and the higher is marked, whichever slot reaches it
        // first.
        for (std::size_t i = 0; i < queue.size(); ++i)
            outputNameTwice[i] = !names.insert(OutputName(settings_, queue[i])).second;
    }
    std::size_t sequential = 0;
    // With a shared counter, fetch_add hands each worker distinct indices; alone, they run 0, 1, 2
    // and so on. An index at or past queue.size() ends the loop.
    const auto next = [&] {
        return context.sharedNext ? context.sharedNext->fetch_add(1) : sequential++;
    };
    // StopSeen is checked after the index is claimed, so a stop leaves the claimed archive
    // unprocessed.
    for (std::size_t i = next(); i < queue.size() && !StopSeen(); i = next()) { // checkpoint 1
        Notify([&] { observer_.ArchiveStarted(i); });
        ArchiveJob job;
        job.path = queue[i];
        job.insideScratch = insideScratch[i];
        job.outputNameTwice = outputNameTwice[i];
        const auto start = std::chrono::steady_clock::now();
        // The per-archive progress state is zeroed before the progress timer starts, so its first
        // tick sees only this archive's bytes.
        control_.entryBytesDone = 0;
        lastShownBytes_ = 0;
        archiveBytesShown_ = 0;
        archiveWork_ = work[i];
        ArchiveOutcome outcome = ArchiveOutcome::Abandoned;
        {
            // Scoping the periodic call to this block ends its lifetime before archiveWork_ is
            // reset and the outcome is accounted.
            const PeriodicCall progress(context.progressInterval,
                                        [this] { ShowArchiveProgress(); });
            outcome = ProcessArchive(i, job);
        }
        archiveWork_ = 0;
        // An abandoned archive ends the run with no report and no accounting; FinishRun still
        // runs.
        if (outcome == ArchiveOutcome::Abandoned)
            break;
        // A failed archive gets its row here; a skipped one added its own in ProcessArchive.
        if (outcome == ArchiveOutcome::Failed) {
            ++statistics_.archivesFailed;
            AddRow(i, job.path, Text(IDS_ERROR), "-");
            if (!dryRun_)
                log_.WriteEntry(ResultLog::ErrorEntry(job.path, job.message));
        }
        Report(job, outcome,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The archive's full work is added whatever the outcome, so workDone can still reach
        // workTotal after failures and skips.
        Account(job, work[i]);
    }

    FinishRun(context);
    control_.workerRunning = false;
}

void RecompressWorker::FinishRun(const WorkerContext& context) {
    EndStrayChildren();
    RemoveScratchFolders();
    Notify([&] { observer_.ResetProgress(); });
    // The user and the log read the total in the shown language.
    const std::string total = TotalText(totalSaved_, dryRun_);
    if (context.reportTotal)
        Notify([&] { observer_.ShowTotal(total); });
    // Three rising tones, and only when this worker reports the total itself.
    if (!settings_.noBeep && context.reportTotal)
        for (const int hertz : {1000, 1500, 2000})
            Notify([&] { observer_.Beep(hertz, 100); });
    if (context.reportTotal)
        log_.WriteEntry(ResultLog::TotalEntry(total));
    // Closed even on a dry run, where the log was never opened.
    log_.Close();
    // statistics_ is reset in PrepareRun, so the total is filled in only once the run ends.
    statistics_.totalSaved = totalSaved_;
}

void RecompressWorker::Report(const ArchiveJob& job, ArchiveOutcome outcome, double seconds) {
    ArchiveReport report;
    report.index = job.index;
    report.queued = true;
    report.path = job.path;
    report.state = outcome == ArchiveOutcome::Done     ? ArchiveState::Done
                   : outcome == ArchiveOutcome::Failed ? ArchiveState::Failed
                                                       : ArchiveState::Skipped;
    report.bytesBefore = job.size;
    // For anything not done, the size after equals the size before, so a failed or skipped archive
    // shows no change.
    report.bytesAfter = outcome == ArchiveOutcome::Done ? job.newSize : job.size;
    report.seconds = seconds;
    report.winners = job.winners;
    report.savedBy = job.savedBy;
    report.message = job.message;
    report.skip = job.skip;
    report.deep = settings_.deep;
    report.deepSaved = job.deepSaved;
    report.deepEntries = job.deepEntries;
    report.pngFilters = job.pngFilters;
    report.pngReduction = job.pngReduction;
    // The per-entry PNG notes are split into two parallel vectors, index for index.
    for (const PngNote& note : job.deepEntryPng) {
        report.deepPngFilters.push_back(note.filters);
        report.deepPngReductions.push_back(note.reduction);
    }
    Notify([&] { observer_.ArchiveFinished(report); });
}

void RecompressWorker::Account(const ArchiveJob& job, std::uint64_t work) {
    // The counters change inside the same lock that covers every other Notify call, so a progress
    // tick never reads a half-updated set.
    Notify([&] {
        ++archivesFinished_;
        processedBytes_ += job.size;
        workFinished_ += work;
        totalSaved_ += job.saved;
        observer_.ShowStatistics(CurrentValues());
    });
}

StatisticsValues RecompressWorker::CurrentValues() {
    StatisticsValues values;
    values.done = archivesFinished_;
    values.total = queueLength_;
    values.savedBytes = totalSaved_;
    values.processedBytes = processedBytes_;
    values.workTotal = workTotal_;
    values.workDone = workFinished_;
    // With three candidates, passes_ is 4, so a 10000000-byte archive makes 40000000 pass bytes;
    // 20000000 of them shown adds share 0.5, that is 5000000, and the cap of 0.99 stops it at
    // 9900000.
    const std::uint64_t passesWork = archiveWork_ * passes_;
    if (passesWork > 0) {
        // The archive at hand counts as far as its passes got, never whole:
        // the choice, the assembly and the test are still to come.
        // Never back: a packer program's time share gives way to its bytes
        // only once they are counted.
        archiveBytesShown_ = std::max(archiveBytesShown_, ArchiveBytesDone());
        const double share = std::min(0.99, static_cast<double>(archiveBytesShown_) /
                                                static_cast<double>(passesWork));
        values.workDone += static_cast<std::uint64_t>(share * static_cast<double>(archiveWork_));
    }
    // Keeps the shown fraction at or below 1, even when per-archive estimates run ahead of the
    // measured total.
    values.workDone = std::min(values.workDone, values.workTotal);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart_).count();
    values.secondsLeft = EstimateSecondsLeft(values.workDone, values.workTotal, elapsed);
    return values;
}

std::uint64_t RecompressWorker::ArchiveBytesDone() const {
    std::uint64_t bytes = control_.entryBytesDone.load();
    // 0 means no packer program is timing its pass. The start is compared against steady_clock's
    // epoch in milliseconds, so whoever sets it must use that same clock.
    const std::int64_t started = control_.programStartMs.load();
    if (started != 0) {
        // A packer program's pass: half of it at the pace of the candidate
        // before, three quarters at twice that, never the whole of it.
        const double elapsed =
            static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count() -
                                started);
        // The pace is held to at least 1 ms, so the division never meets zero.
        const double pace =
            static_cast<double>(std::max<std::int64_t>(control_.programPaceMs.load(), 1));
        // With a pace of 4000 ms and archiveWork_ at 10000000, 4000 ms in gives share 0.5 and adds
        // 4750000, 8000 ms in gives 0.75 and adds 7125000, and the sum stays below 9500000.
        const double share = 1.0 - std::exp2(-std::max(0.0, elapsed) / pace);
        bytes += static_cast<std::uint64_t>(0.95 * share * static_cast<double>(archiveWork_));
    }
    return bytes;
}

void RecompressWorker::ShowArchiveProgress() {
    const std::uint64_t bytes = ArchiveBytesDone();
    // Skips the notification, and its wait at the gate, when nothing moved since the last tick.
    if (bytes == lastShownBytes_)
        return;
    lastShownBytes_ = bytes;
    Notify([&] { observer_.ShowStatistics(CurrentValues()); });
}

ArchiveOutcome RecompressWorker::ProcessArchive(std::size_t index, ArchiveJob& job) {
    job.index = index;
    job.fileName = FileNamePart(job.path);
    // The job's first candidate takes the queued path itself; the scratch candidates follow in
    // layout order, each under the archive's file name.
    job.candidates.front().path = job.path;
    for (const ScratchLayout::CandidateFolder& candidate : scratch_.candidates)
        job.candidates.push_back(MakeCandidateArchive(candidate.kind, candidate.packer,
                                                      JoinPath(candidate.folder, job.fileName)));
    // An archive inside a scratch folder fails before anything is locked or reset.
    if (job.insideScratch) {
        job.message = Shown(IDS_INSIDE_SCRATCH);
        return ArchiveOutcome::Failed;
    }
    std::string scratchProblem;
    // The folders are reset for every archive, but a problem is reported only after the checks
    // below, so a skipped archive still shows its skip.
    const bool scratchReady = ResetScratchFolders(scratchProblem);
    if (!GetFileSize64(job.path, job.size))
        job.size = 0; // not there or unreadable: the lock says which
    if (!TakeArchive(job))
        return ArchiveOutcome::Failed;
    job.size = job.lock.Identity().size; // the file at hand, whatever the path holds now
    if (!IsArchiveName(job.path, settings_.archiveTypes)) {
        job.message = Shown(IDS_NOT_AN_ARCHIVE);
        return ArchiveOutcome::Failed;
    }
    job.startStatus = ReadFileStatus(job.path);
    // An unreadable status falls back to a default FileStatus for the skip rules, while
    // startStatus keeps the empty value.
    const FileStatus status = job.startStatus.value_or(FileStatus{});

    if ((settings_.skipArchive && status.archive) || (settings_.skipReadOnly && status.readOnly)) {
        // When both rules match, the archive mark names the skip.
        const bool archiveRule = settings_.skipArchive && status.archive;
        const std::string skipStatus =
            Text(archiveRule ? IDS_SKIPPED_ARCHIVE : IDS_SKIPPED_READONLY);
        job.message = Shown(archiveRule ? IDS_SKIPPED_ARCHIVE_MSG : IDS_SKIPPED_READONLY_MSG);
        job.skip = archiveRule ? SkipReason::ArchiveMark : SkipReason::ReadOnly;
        AddRow(index, job.path, skipStatus, "0");
        log_.WriteEntry(ResultLog::SkipEntry(skipStatus, job.path, job.message));
        return ArchiveOutcome::Skipped;
    }
    // Before any work and before any change: an archive that cannot be
    // replaced where it is, or whose name the output folder holds already,
    // would cost the whole packing for nothing.
    const bool toOutputFolder = !settings_.outputFolder.empty();
    if (toOutputFolder && job.outputNameTwice) {
        job.message = Shown(IDS_OUTPUT_NAME_TWICE);
        return ArchiveOutcome::Failed;
    }
    // The output folder and the name are joined by plain concatenation, so the folder must end
    // with a slash.
    if (toOutputFolder && NameTaken(settings_.outputFolder + OutputName(settings_, job.path))) {
        job.message = Shown(IDS_OUTPUT_NAME_TAKEN);
        return ArchiveOutcome::Failed;
    }
    // Obstacles matter only when the archive is replaced in place, which neither a dry run nor an
    // output folder does.
    if (!dryRun_ && !toOutputFolder) {
        const ReplaceObstacle obstacle = FindReplaceObstacle(job.path, job.lock.Descriptor());
        if (obstacle != ReplaceObstacle::None) {
            job.message = Shown(ObstacleText(obstacle));
            return ArchiveOutcome::Failed;
        }
    }
    job.originalMode = job.lock.Identity().mode;
    if (settings_.setCurrentReadOnly && !dryRun_ && !toOutputFolder) {
        // Keeps the permission bits and clears every write bit: 0644 becomes 0444 and 0775 becomes
        // 0555.
        if (fchmod(job.lock.Descriptor(), job.lock.Identity().mode & 07777 & ~mode_t{0222}) != 0) {
            job.message = Shown(IDS_CANNOT_SET_READ_ONLY);
            return ArchiveOutcome::Failed;
        }
        job.lock.Refresh(); // our own change is no change by another program
    }
    // Replacing a file of several names would part them; a copy parts nothing.
    if (job.lock.Identity().links > 1 && !toOutputFolder) {
        job.message = Shown(IDS_HARD_LINKED);
        return ArchiveOutcome::Failed;
    }
    // The scratch problem found earlier fails the archive only here, after every check that needs
    // no scratch space.
    if (!scratchReady) {
        job.message = scratchProblem;
        return ArchiveOutcome::Failed;
    }
    // *this goes in as the ArchiveHost, through which the stages call SetAction, AddRow and
    // StopSeen.
    StageEnvironment environment{settings_, control_, *this,       log_,
                                 scratch_,  record_,  statistics_, dryRun_};
    return RunStages(job, environment);
}

bool RecompressWorker::TakeArchive(ArchiveJob& job) {
    // Only Locked counts as taken; every other result becomes the job's message, and the archive
    // fails.
    const ArchiveLock::Result result = job.lock.Acquire(job.path);
    if (result == ArchiveLock::Result::Locked)
        return true;
    // The cause: a dangling link, a folder, the system's own error text.
    job.message = TakeFailureText(result, job.path, job.lock.OpenError());
    return false;
}

} // namespace tarvex
