#include "worker/recompress_worker.h"

#include "archive/assemble_archive.h"
#include "archive/extract_archive.h"
#include "archive/packer_stage.h"
#include "foundation/file_utils.h"
#include "foundation/format_thousands.h"
#include "foundation/path_utils.h"
#include "foundation/stopwatch.h"
#include "string_table.h"
#include "worker/archive_job.h"
#include "worker/choose_entries.h"
#include "worker/replace_archive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

namespace {

std::string PackerFolderName(std::size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, LoadText(IDS_PACKER_FOLDER).data(),
                  static_cast<unsigned>(number));
    return name;
}

class StageTimer {
  public:
    explicit StageTimer(double& total) : total_(total) {}
    ~StageTimer() {
        total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;

  private:
    double& total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Why the archive's format forbids rebuilding it; empty when it does not.
std::string FormatRefusalText(const FormatRules& rules) {
    switch (rules.refusal) {
    case FormatRefusal::ApkSigningBlock:
        return Text(IDS_REFUSED_APK_SIGNED);
    case FormatRefusal::Aligned:
        return Text(IDS_REFUSED_ZIPALIGNED);
    case FormatRefusal::SignedBytes:
        return Text(IDS_REFUSED_FORMAT_RULE) + ".signature.p7s";
    case FormatRefusal::None:
        break;
    }
    return {};
}

} // namespace

std::uint64_t SumArchiveSizes(const JobQueue& queue) {
    std::uint64_t total = 0;
    for (const std::string& path : queue) {
        std::uint64_t size = 0;
        GetFileSize64(path, size);
        total += size;
    }
    return total;
}

std::uint64_t ArchiveWork(const std::string& path) {
    EntryList entries;
    if (ListEntries(path, entries)) {
        std::uint64_t total = 0;
        for (const EntryHeader& entry : entries)
            total += entry.uncompressedSize;
        return total;
    }
    std::uint64_t size = 0;
    GetFileSize64(path, size);
    return size;
}

RecompressWorker::RecompressWorker(const AppSettings& settings, RunControl& control,
                                   WorkerObserver& observer)
    : settings_(settings), control_(control), observer_(observer) {}

void RecompressWorker::SetAction(const std::string& text) {
    control_.gate.Pass();
    observer_.SetActionLine(text);
}

void RecompressWorker::AddRow(std::size_t index, const std::string& path, const std::string& status,
                              const std::string& savedText) {
    control_.gate.Pass();
    observer_.AddResultRow(index, path, status, savedText);
}

bool RecompressWorker::StopSeen() {
    control_.gate.Pass();
    return control_.stopRequested.load() || control_.endNow.load();
}

void RecompressWorker::NoteTimeOut(const ArchiveJob& job, const std::string& label,
                                   std::chrono::milliseconds runningTime) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  static_cast<double>(runningTime.count()) / 1000.0);
    char message[256];
    std::snprintf(message, sizeof message, LoadText(IDS_ENDED_AFTER).data(), label.c_str(),
                  seconds);
    log_.WriteEntry(ResultLog::SkipEntry(Text(IDS_TIMED_OUT), job.path, message));
}

std::vector<std::string> RecompressWorker::ScratchFolders() const {
    std::vector<std::string> folders{unzipFolder_};
    folders.insert(folders.end(), packerFolders_.begin(), packerFolders_.end());
    folders.push_back(internalFolder_);
    for (const EngineSlot& engine : engines_)
        folders.push_back(engine.folder);
    if (!blocksFolder_.empty())
        folders.push_back(blocksFolder_);
    return folders;
}

CandidateStatistics& RecompressWorker::StatisticsFor(const std::string& label) {
    for (CandidateStatistics& candidate : statistics_.candidates)
        if (candidate.label == label)
            return candidate;
    statistics_.candidates.push_back({label, 0, 0, 0});
    return statistics_.candidates.back();
}

bool RecompressWorker::ResetScratchFolders(std::string& problem) {
    problem.clear();
    for (const std::string& folder : ScratchFolders()) {
        const ScratchState state = PrepareScratchFolder(folder);
        if (state == ScratchState::NotOurs && problem.empty())
            problem = Text(IDS_SCRATCH_NOT_OURS) + folder;
        else if (state == ScratchState::Unusable && problem.empty())
            problem = Text(IDS_CANNOT_EMPTY_SCRATCH);
    }
    return problem.empty();
}

void RecompressWorker::RemoveScratchFolders() {
    for (const std::string& folder : ScratchFolders())
        RemoveFolderTree(folder);
}

void RecompressWorker::Run(const JobQueue& queue, WorkerContext& context) {
    control_.workerRunning = true;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()),
                NiceValueFromPriority(ThreadPriorityFromName(settings_.threadPriority)));
    const std::size_t packerCount = settings_.PackerCount();
    unzipFolder_ = JoinPath(settings_.WorkFolder(), Text(IDS_UNZIP_FOLDER));
    internalFolder_ = JoinPath(settings_.WorkFolder(), Text(IDS_INTERNAL_FOLDER));
    packerFolders_.clear();
    for (std::size_t k = 1; k <= packerCount; ++k)
        packerFolders_.push_back(JoinPath(settings_.WorkFolder(), PackerFolderName(k)));
    engines_.clear();
    if (settings_.internLibdeflate)
        engines_.push_back(
            {EngineKind::Libdeflate, "LDF", JoinPath(settings_.WorkFolder(), "_libdeflate/")});
    if (settings_.internZopfli)
        engines_.push_back(
            {EngineKind::Zopfli, "ZOP", JoinPath(settings_.WorkFolder(), "_zopfli/")});
    blocksFolder_ =
        settings_.internBlocks ? JoinPath(settings_.WorkFolder(), "_blocks/") : std::string();
    statistics_ = {};
    statistics_.candidates.push_back({"ORG", 0, 0, 0});
    statistics_.candidates.push_back({"INT", 0, 0, 0});
    for (const EngineSlot& engine : engines_)
        statistics_.candidates.push_back({engine.label, 0, 0, 0});
    for (std::size_t k = 1; k <= packerCount; ++k)
        statistics_.candidates.push_back({PackerMark(k).substr(1), 0, 0, 0});
    if (!blocksFolder_.empty())
        statistics_.candidates.push_back({"BLK", 0, 0, 0});
    totalSaved_ = 0;
    dryRun_ = context.dryRun;
    if (settings_.logFile && !dryRun_) // a dry run leaves no trace
        log_.Open(settings_.LogFolder());

    control_.gate.Pass();
    observer_.ShowStatistics({0, static_cast<std::uint32_t>(queue.size()), 0,
                              static_cast<std::uint32_t>(context.remainingBytes >> 16), 0});
    std::vector<std::uint64_t> ownWork;
    if (context.work == nullptr)
        for (const std::string& path : queue)
            ownWork.push_back(ArchiveWork(path));
    const std::vector<std::uint64_t>& work = context.work ? *context.work : ownWork;
    context.processedWork = 0;
    context.remainingWork = 0;
    for (const std::uint64_t size : work)
        context.remainingWork += size;

    // Looked at before any scratch folder is emptied: such a path is a leftover
    // of an interrupted run, or the user's file in a folder Tarvex empties.
    std::vector<bool> insideScratch;
    for (const std::string& path : queue)
        insideScratch.push_back(IsInsideScratchFolder(path));
    std::size_t sequential = 0;
    const auto next = [&] {
        return context.sharedNext ? context.sharedNext->fetch_add(1) : sequential++;
    };
    for (std::size_t i = next(); i < queue.size() && !StopSeen(); i = next()) { // checkpoint 1
        ArchiveJob job;
        job.path = queue[i];
        job.insideScratch = insideScratch[i];
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = ProcessArchive(i, job);
        if (outcome == Outcome::Abandoned)
            break;
        if (outcome == Outcome::Failed) {
            ++statistics_.archivesFailed;
            AddRow(i, job.path, Text(IDS_ERROR), "-");
            if (!dryRun_)
                log_.WriteEntry(ResultLog::ErrorEntry(job.path, job.message));
        }
        Report(job, outcome,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        Account(i, job, work[i], context, queue.size());
    }

    RemoveScratchFolders();
    control_.gate.Pass();
    observer_.ResetProgress();
    // The user reads the total in the shown language; the log keeps its own.
    const std::string saved = FormatThousands(totalSaved_);
    char total[256];
    std::snprintf(total, sizeof total, ShownText(IDS_TOTAL_SAVED).data(), saved.c_str());
    if (context.reportTotal)
        SetAction(total);
    std::snprintf(total, sizeof total, LoadText(IDS_TOTAL_SAVED).data(), saved.c_str());
    if (!settings_.noBeep && context.reportTotal)
        for (const int hertz : {1000, 1500, 2000})
            observer_.Beep(hertz, 100);
    if (context.reportTotal)
        log_.WriteEntry(ResultLog::TotalEntry(total));
    log_.Close();
    statistics_.totalSaved = totalSaved_;
    control_.workerRunning = false;
}

void RecompressWorker::Report(const ArchiveJob& job, Outcome outcome, double seconds) {
    ArchiveReport report;
    report.index = job.index;
    report.path = job.path;
    report.state = outcome == Outcome::Done     ? ArchiveState::Done
                   : outcome == Outcome::Failed ? ArchiveState::Failed
                                                : ArchiveState::Skipped;
    report.bytesBefore = job.size;
    report.bytesAfter = outcome == Outcome::Done ? job.newSize : job.size;
    report.seconds = seconds;
    report.winners = job.winners;
    report.message = job.message;
    control_.gate.Pass();
    observer_.ArchiveFinished(report);
}

void RecompressWorker::Account(std::size_t index, const ArchiveJob& job, std::uint64_t work,
                               WorkerContext& context, std::size_t queueLength) {
    context.remainingBytes -= std::min(job.size, context.remainingBytes);
    context.processedBytes += job.size;
    context.remainingWork -= std::min(work, context.remainingWork);
    context.processedWork += work;
    context.elapsedSeconds =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(context.elapsedSeconds) +
                                  static_cast<std::uint32_t>(ElapsedSeconds(false)));
    control_.gate.Pass();
    observer_.StepProgress();
    const double elapsed = static_cast<std::uint32_t>(context.elapsedSeconds);
    const double processed =
        context.processedWork == 0 ? 1.0 : static_cast<double>(context.processedWork);
    const double left = elapsed / processed * static_cast<double>(context.remainingWork);
    control_.gate.Pass();
    observer_.ShowStatistics({static_cast<std::uint32_t>(index + 1),
                              static_cast<std::uint32_t>(queueLength), totalSaved_,
                              static_cast<std::uint32_t>(static_cast<std::int64_t>(left)),
                              context.processedBytes});
}

RecompressWorker::Outcome RecompressWorker::ProcessArchive(std::size_t index, ArchiveJob& job) {
    job.index = index;
    job.fileName = FileNamePart(job.path);
    job.internalPath = JoinPath(internalFolder_, job.fileName);
    for (const std::string& folder : packerFolders_)
        job.packerPaths.push_back(JoinPath(folder, job.fileName));
    job.packerLists.resize(packerFolders_.size());
    for (const EngineSlot& engine : engines_)
        job.enginePaths.push_back(JoinPath(engine.folder, job.fileName));
    job.engineLists.resize(engines_.size());
    job.packerTimedOut.assign(packerFolders_.size(), false);
    job.engineTimedOut.assign(engines_.size(), false);
    if (!blocksFolder_.empty())
        job.blocksPath = JoinPath(blocksFolder_, job.fileName);
    if (job.insideScratch) {
        job.message = Text(IDS_INSIDE_SCRATCH);
        return Outcome::Failed;
    }
    std::string scratchProblem;
    const bool scratchReady = ResetScratchFolders(scratchProblem);
    GetFileSize64(job.path, job.size);
    ElapsedSeconds(true);
    if (!TakeArchive(job))
        return Outcome::Failed;
    if (!IsArchiveName(job.path, settings_.archiveTypes)) {
        job.message = Text(IDS_NOT_AN_ARCHIVE);
        return Outcome::Failed;
    }
    job.startStatus = ReadFileStatus(job.path);
    const FileStatus status = job.startStatus.value_or(FileStatus{});

    if ((settings_.skipArchive && status.archive) || (settings_.skipReadOnly && status.readOnly)) {
        const bool archiveRule = settings_.skipArchive && status.archive;
        const std::string skipStatus =
            Text(archiveRule ? IDS_SKIPPED_ARCHIVE : IDS_SKIPPED_READONLY);
        const std::string message =
            Text(archiveRule ? IDS_SKIPPED_ARCHIVE_MSG : IDS_SKIPPED_READONLY_MSG);
        AddRow(index, job.path, skipStatus, "0");
        log_.WriteEntry(ResultLog::SkipEntry(skipStatus, job.path, message));
        return Outcome::Skipped;
    }
    job.originalMode = job.lock.Identity().mode;
    if (settings_.setCurrentReadOnly && !dryRun_) {
        fchmod(job.lock.Descriptor(), job.lock.Identity().mode & 07777 & ~mode_t{0222});
        job.lock.Refresh(); // our own change is no change by another program
    }
    if (job.lock.Identity().links > 1) {
        job.message = Text(IDS_HARD_LINKED);
        return Outcome::Failed;
    }
    if (!scratchReady) {
        job.message = scratchProblem;
        return Outcome::Failed;
    }
    return RunStages(job);
}

bool RecompressWorker::IsInsideScratchFolder(const std::string& path) const {
    // By name, and by folder identity for a path that reaches a scratch
    // folder another way (a bind mount, a link in a dropped path).
    std::vector<std::pair<dev_t, ino_t>> scratch;
    std::vector<std::string> folders = ScratchFolders();
    folders.insert(folders.end(), settings_.otherScratchRoots.begin(),
                   settings_.otherScratchRoots.end());
    // In a slot of several, the work folder's own scratch folders (those of a
    // run of one archive at a time) count as well.
    if (!settings_.sharedWorkFolder.empty())
        for (const std::string& own : ScratchFolders())
            if (own.starts_with(settings_.WorkFolder()))
                folders.push_back(JoinPath(settings_.sharedWorkFolder,
                                           own.substr(settings_.WorkFolder().size())));
    for (const std::string& folder : folders) {
        if (path.starts_with(WithTrailingSlash(folder)))
            return true;
        // A link in a scratch folder's place is no scratch folder: it is
        // removed, never followed, so where it leads does not count.
        struct stat info {};
        std::string name = folder;
        while (name.size() > 1 && name.back() == '/')
            name.pop_back();
        if (lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            scratch.emplace_back(info.st_dev, info.st_ino);
    }
    for (std::string folder = DirectoryPart(path); folder.size() > 1;
         folder = DirectoryPart(folder.substr(0, folder.size() - 1))) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0)
            continue;
        for (const auto& [device, inode] : scratch)
            if (info.st_dev == device && info.st_ino == inode)
                return true;
    }
    return false;
}

bool RecompressWorker::TakeArchive(ArchiveJob& job) {
    switch (job.lock.Acquire(job.path)) {
    case ArchiveLock::Result::Locked:
        return true;
    case ArchiveLock::Result::Busy:
        job.message = Text(IDS_ARCHIVE_BUSY);
        break;
    case ArchiveLock::Result::Missing:
        job.message = Text(IDS_PATH_MISSING);
        break;
    case ArchiveLock::Result::NotAFile:
        job.message = Text(IDS_NOT_AN_ARCHIVE);
        break;
    case ArchiveLock::Result::Unreadable:
        job.message = Text(IDS_CANNOT_READ_ARCHIVE);
        break;
    }
    return false;
}

RecompressWorker::Outcome RecompressWorker::RunStages(ArchiveJob& job) {
    SetAction(Shown(IDS_EXTRACTING) + job.fileName);
    job.rules = ExamineArchiveFormat(job.path);
    if (const std::string refusal = FormatRefusalText(job.rules); !refusal.empty()) {
        job.message = refusal;
        return Outcome::Failed;
    }
    {
        StageTimer timer(StatisticsFor("ORG").seconds);
        ZipError error = ZipError::None;
        if (!ExtractArchive(job.path, unzipFolder_, job.own, &error)) {
            job.message = Text(error == ZipError::TrailingBytes ? IDS_TRAILING_BYTES
                               : error == ZipError::Ambiguous   ? IDS_AMBIGUOUS_END
                                                                : IDS_EXTRACT_FAILED);
            EntryList listed;
            if (ListEntries(job.path, listed) && DeepestFolderLevel(listed) > MaxFolderDepth) {
                char text[256];
                std::snprintf(text, sizeof text, LoadText(IDS_NESTED_TOO_DEEP).data(),
                              static_cast<unsigned>(MaxFolderDepth));
                job.message = text;
            }
            return Outcome::Failed;
        }
    }
    if (StopSeen()) // checkpoint 2
        return Outcome::Abandoned;
    if (std::all_of(job.own.begin(), job.own.end(),
                    [](const EntryHeader& entry) { return entry.IsDirectory(); })) {
        // Empty, or folders only: nothing to re-pack, nothing wrong.
        AddRow(job.index, job.path, Text(IDS_DONE), "0");
        log_.WriteEntry(ResultLog::DoneEntry(job.path, "0", ""));
        return Outcome::Skipped;
    }

    SetAction(Shown(IDS_INTERNAL_PACKING) + job.fileName);
    {
        StageTimer timer(StatisticsFor("INT").seconds);
        if (!RepackInternal(settings_, job.internalPath, unzipFolder_, job.internal,
                            control_.packerProcess)) {
            job.message = Text(IDS_INTERNAL_FAILED);
            return Outcome::Failed;
        }
    }
    const ProcessLimits limits{std::chrono::milliseconds(settings_.packerTimeout * 1000),
                               &control_.endNow};
    for (std::size_t e = 0; e < engines_.size(); ++e) {
        StageTimer timer(StatisticsFor(engines_[e].label).seconds);
        const auto start = std::chrono::steady_clock::now();
        if (!RepackWithEngineStage(settings_, engines_[e].kind, job.enginePaths[e], unzipFolder_,
                                   job.engineLists[e], control_.packerProcess,
                                   &control_.stopRequested, limits)) {
            if (StopSeen()) // the engines look for a stop between pieces of work
                return Outcome::Abandoned;
            const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (limits.timeLimit.count() > 0 && used >= limits.timeLimit) {
                job.engineTimedOut[e] = true;
                NoteTimeOut(job, engines_[e].label, used);
                continue;
            }
            job.message = Text(IDS_INTERNAL_FAILED);
            return Outcome::Failed;
        }
    }

    bool packerFailed = false;
    const std::size_t packerCount = packerFolders_.size();
    for (std::size_t k = 0; k < packerCount; ++k) {
        if (StopSeen()) // checkpoint 3
            break;
        char action[256];
        std::snprintf(action, sizeof action, ShownText(IDS_EXTERNAL_PACKING).data(),
                      static_cast<unsigned>(k + 1), static_cast<unsigned>(packerCount));
        SetAction(action + job.fileName);
        const std::string label = PackerMark(k + 1).substr(1);
        StageTimer timer(StatisticsFor(label).seconds);
        const CandidateOutcome outcome =
            RunExternalPacker(settings_, k, job.packerPaths[k], unzipFolder_, job.packerLists[k],
                              control_.packerProcess, limits);
        if (outcome.end == CandidateEnd::Ended)
            return Outcome::Abandoned;
        if (outcome.end == CandidateEnd::TimedOut) {
            job.packerTimedOut[k] = true;
            NoteTimeOut(job, label, outcome.runningTime);
            continue;
        }
        if (outcome.end != CandidateEnd::Built) {
            packerFailed = true;
            break;
        }
    }
    if (StopSeen()) // checkpoint 4
        return Outcome::Abandoned;
    if (packerFailed) {
        job.message = Text(IDS_EXTERNAL_FAILED);
        return Outcome::Failed;
    }
    SetAction(Shown(IDS_ANALYSING) + job.fileName);
    return DecideAndReplace(job);
}

} // namespace tarvex
