#include "worker/archive_stages.h"

#include "candidates/packer_stage.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "string_table.h"
#include "worker/choose_entries.h"
#include "worker/decide_and_replace.h"
#include "worker/deep_stage.h"
#include "worker/extract_reason.h"
#include "worker/stream_file_stages.h"
#include "zip/extract_archive.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <tuple>

namespace tarvex {

namespace {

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
        return Shown(IDS_REFUSED_APK_SIGNED);
    case FormatRefusal::Aligned:
        return Shown(IDS_REFUSED_ZIPALIGNED);
    case FormatRefusal::SignedBytes:
        return Shown(IDS_REFUSED_FORMAT_RULE) + ".signature.p7s";
    case FormatRefusal::None:
        break;
    }
    return {};
}

// The log entry of a candidate ended for passing the time limit.
void NoteTimeOut(const ArchiveJob& job, StageEnvironment& environment, const std::string& label,
                 std::chrono::milliseconds runningTime) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  static_cast<double>(runningTime.count()) / 1000.0);
    char message[256];
    std::snprintf(message, sizeof message, ShownText(IDS_ENDED_AFTER).data(), label.c_str(),
                  seconds);
    environment.log.WriteEntry(ResultLog::SkipEntry(Shown(IDS_TIMED_OUT), job.path, message));
}

// Why a packer program's candidate failed, for the log.
std::string PackerFailure(const CandidateOutcome& outcome) {
    if (outcome.exitCode == 0)
        return Shown(IDS_REASON_UNREADABLE);
    if (outcome.exitCode == 128u + SIGXFSZ)
        return Shown(IDS_REASON_FILE_SIZE);
    char reason[64];
    std::snprintf(reason, sizeof reason, ShownText(IDS_REASON_EXIT_CODE).data(), outcome.exitCode);
    return reason;
}

// What a candidate's programs may take on this archive: the time limit of
// the settings, for a packer program also a multiple of the internal
// candidate's time (at least the floor), and files at most twice what the
// archive holds and takes, with room for a program's own scratch files.
ProcessLimits CandidateLimits(const ArchiveJob& job, StageEnvironment& environment,
                              std::optional<std::chrono::milliseconds> internalTime) {
    using std::chrono::milliseconds;
    const AppSettings& settings = environment.settings;
    ProcessLimits limits{milliseconds(settings.packerTimeout * 1000), &environment.control.endNow};
    if (internalTime && settings.packerTimeFactor > 0) {
        const milliseconds relative =
            std::max(milliseconds(settings.packerTimeFloor * 1000),
                     *internalTime * static_cast<milliseconds::rep>(settings.packerTimeFactor));
        if (limits.timeLimit.count() == 0 || relative < limits.timeLimit)
            limits.timeLimit = relative;
    }
    std::uint64_t unpacked = 0;
    for (const EntryHeader& entry : job.own)
        unpacked += entry.uncompressedSize;
    limits.fileSizeLimit = 2 * (unpacked + job.size) + (std::uint64_t{64} << 20);
    return limits;
}

// The bytes of the archive's content: one pass of a stage over all of it.
std::uint64_t ContentBytes(const ArchiveJob& job) {
    std::uint64_t total = 0;
    for (const EntryHeader& entry : job.own)
        total += entry.uncompressedSize;
    return total;
}

ArchiveOutcome Extract(ArchiveJob& job, StageEnvironment& environment) {
    StageTimer timer(StatisticsFor(environment.statistics, "ORG").seconds);
    ExtractFailure failure;
    if (ExtractArchive(job.path, environment.scratch.unzip, job.own, failure)) {
        environment.control.entryBytesDone += ContentBytes(job);
        return ArchiveOutcome::Done;
    }
    // What is wrong, not only that unpacking failed.
    job.message = ExtractFailureText(failure);
    return ArchiveOutcome::Failed;
}

ArchiveOutcome RepackWithEngines(ArchiveJob& job, StageEnvironment& environment,
                                 std::optional<std::chrono::milliseconds>& internalTime) {
    const AppSettings& settings = environment.settings;
    RunControl& control = environment.control;
    const ScratchLayout& scratch = environment.scratch;
    const ProcessLimits limits = CandidateLimits(job, environment, std::nullopt);
    {
        StageTimer timer(StatisticsFor(environment.statistics, "INT").seconds);
        std::chrono::milliseconds packingTime{-1};
        if (!RepackInternal(settings, job.internalPath, scratch.unzip, job.internal,
                            control.packerProcess, limits, &packingTime, &control.entryBytesDone,
                            &control.pause)) {
            if (control.endNow.load())
                return ArchiveOutcome::Abandoned;
            if (packingTime.count() < 0) {
                job.message = Shown(IDS_INTERNAL_FAILED);
                return ArchiveOutcome::Failed;
            }
            // Packed, but the final command failed on it: the others go on.
            job.internalLeftOut = true;
            NoteLeftOut(job, environment, "INT", Shown(IDS_REASON_UNREADABLE));
        }
        if (packingTime.count() >= 0 && !settings.skipInternZip)
            internalTime = packingTime;
    }
    for (std::size_t e = 0; e < scratch.engines.size(); ++e) {
        const std::string& label = scratch.engines[e].label;
        StageTimer timer(StatisticsFor(environment.statistics, label).seconds);
        const auto start = RunningNow(&control.pause);
        bool outOfMemory = false;
        if (RepackWithEngineStage(settings, scratch.engines[e].kind, job.enginePaths[e],
                                  scratch.unzip, job.engineLists[e], control.packerProcess,
                                  &control.stopRequested, limits, &outOfMemory,
                                  &control.entryBytesDone, &control.pause))
            continue;
        if (environment.host.StopSeen()) // the engines look for a stop between pieces of work
            return ArchiveOutcome::Abandoned;
        job.engineLeftOut[e] = true;
        if (outOfMemory) {
            NoteLeftOut(job, environment, label, Shown(IDS_REASON_OUT_OF_MEMORY));
            continue;
        }
        const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
            RunningNow(&control.pause) - start);
        if (limits.timeLimit.count() > 0 && used >= limits.timeLimit) {
            NoteTimeOut(job, environment, label, used);
            continue;
        }
        job.message = Shown(IDS_INTERNAL_FAILED);
        return ArchiveOutcome::Failed;
    }
    return ArchiveOutcome::Done;
}

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The unpacked files as the extraction left them: each one's inode, size
// and time, by path (a link or anything else in a file's place differs).
using UnpackedState = std::map<std::string, std::tuple<ino_t, off_t, std::int64_t, long>>;

UnpackedState UnpackedFiles(const ArchiveJob& job, const std::string& folder) {
    UnpackedState state;
    for (const EntryHeader& entry : job.own) {
        if (entry.IsDirectory())
            continue;
        const std::string path = JoinPath(folder, entry.NameText());
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            state[path] = {info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
        else
            state[path] = {0, -1, 0, 0};
    }
    return state;
}

// A packer that changed the files it was given (one swapped for a link,
// say) loses its own candidate; the files are unpacked anew for the others.
bool RestoreUnpackedFiles(ArchiveJob& job, const std::string& folder) {
    EntryList entries;
    ExtractFailure failure;
    return RemoveFolderTree(folder) && CreateFolder(folder) &&
           ExtractArchive(job.path, folder, entries, failure);
}

// Each packer program builds its candidate; one that fails or passes its
// limits is left out and the others go on.
ArchiveOutcome RunPackers(ArchiveJob& job, StageEnvironment& environment,
                          std::optional<std::chrono::milliseconds> internalTime) {
    const ProcessLimits limits = CandidateLimits(job, environment, internalTime);
    const std::size_t packerCount = environment.scratch.packers.size();
    // The first program against five times the built-in candidate's time
    // (programs are slower as a rule), each later one against the one before.
    std::int64_t pace =
        std::max<std::int64_t>(2000, internalTime ? 5 * internalTime->count() : 10000);
    for (std::size_t k = 0; k < packerCount; ++k) {
        if (environment.host.StopSeen()) // checkpoint 3
            break;
        char action[256];
        std::snprintf(action, sizeof action, ShownText(IDS_EXTERNAL_PACKING).data(),
                      static_cast<unsigned>(k + 1), static_cast<unsigned>(packerCount));
        environment.host.SetAction(action + job.fileName);
        const std::string label = PackerMark(k + 1).substr(1);
        StageTimer timer(StatisticsFor(environment.statistics, label).seconds);
        // The program says nothing of its progress: it is counted by its
        // time against the pace of the candidate before it.
        RunControl& control = environment.control;
        const std::int64_t started = SteadyMilliseconds();
        control.programPaceMs = pace;
        control.programStartMs = started;
        const UnpackedState before = UnpackedFiles(job, environment.scratch.unzip);
        const CandidateOutcome outcome = RunExternalPacker(
            environment.settings, k, job.packerPaths[k], environment.scratch.unzip,
            job.packerLists[k], environment.control.packerProcess, limits);
        control.programStartMs = 0;
        if (UnpackedFiles(job, environment.scratch.unzip) != before) {
            job.packerLeftOut[k] = true;
            NoteLeftOut(job, environment, label, Shown(IDS_REASON_CHANGED_INPUT));
            if (!RestoreUnpackedFiles(job, environment.scratch.unzip)) {
                job.message = Shown(IDS_EXTRACT_FAILED);
                return ArchiveOutcome::Failed;
            }
            environment.control.entryBytesDone += ContentBytes(job);
            continue;
        }
        pace = std::max<std::int64_t>(SteadyMilliseconds() - started, 1);
        environment.control.entryBytesDone += ContentBytes(job);
        if (outcome.end == CandidateEnd::Built)
            continue;
        // An archive given up is not reported on, nor are its candidates.
        if (outcome.end == CandidateEnd::Ended || environment.host.StopSeen())
            return ArchiveOutcome::Abandoned;
        job.packerLeftOut[k] = true;
        if (outcome.end == CandidateEnd::TimedOut)
            NoteTimeOut(job, environment, label, outcome.runningTime);
        else
            NoteLeftOut(job, environment, label, PackerFailure(outcome));
    }
    if (environment.host.StopSeen()) // checkpoint 4
        return ArchiveOutcome::Abandoned;
    return ArchiveOutcome::Done;
}

} // namespace

void NoteLeftOut(const ArchiveJob& job, StageEnvironment& environment, const std::string& label,
                 const std::string& reason) {
    char message[512];
    std::snprintf(message, sizeof message, ShownText(IDS_FAILED_LEFT_OUT).data(), label.c_str(),
                  reason.c_str());
    environment.log.WriteEntry(ResultLog::SkipEntry(Shown(IDS_LEFT_OUT), job.path, message));
}

std::vector<std::string> ScratchLayout::All() const {
    std::vector<std::string> folders{unzip};
    folders.insert(folders.end(), packers.begin(), packers.end());
    folders.push_back(internal);
    for (const Engine& engine : engines)
        folders.push_back(engine.folder);
    if (!blocks.empty())
        folders.push_back(blocks);
    if (!deep.empty())
        folders.insert(folders.end(), {deep, deepWork});
    return folders;
}

ArchiveOutcome RunStages(ArchiveJob& job, StageEnvironment& environment) {
    if (const FileKind kind = KindOfFile(job.lock.Descriptor(), job.path); kind != FileKind::Zip)
        return RunStreamFileStages(job, environment, kind);
    ArchiveHost& host = environment.host;
    host.SetAction(Shown(IDS_EXTRACTING) + job.fileName);
    job.rules = ExamineArchiveFormat(job.path);
    if (const std::string refusal = FormatRefusalText(job.rules); !refusal.empty()) {
        job.message = refusal;
        return ArchiveOutcome::Failed;
    }
    if (const ArchiveOutcome extracted = Extract(job, environment);
        extracted != ArchiveOutcome::Done)
        return extracted;
    if (host.StopSeen()) // checkpoint 2
        return ArchiveOutcome::Abandoned;
    if (std::all_of(job.own.begin(), job.own.end(),
                    [](const EntryHeader& entry) { return entry.IsDirectory(); })) {
        // Empty, or folders only: nothing to re-pack, nothing wrong.
        host.AddRow(job.index, job.path, Text(IDS_DONE), "0");
        environment.log.WriteEntry(ResultLog::DoneEntry(job.path, "0", ""));
        job.skip = SkipReason::NothingToPack;
        return ArchiveOutcome::Skipped;
    }

    host.SetAction(Shown(IDS_INTERNAL_PACKING) + job.fileName);
    std::optional<std::chrono::milliseconds> internalTime;
    if (const ArchiveOutcome repacked = RepackWithEngines(job, environment, internalTime);
        repacked != ArchiveOutcome::Done)
        return repacked;
    if (const ArchiveOutcome packed = RunPackers(job, environment, internalTime);
        packed != ArchiveOutcome::Done)
        return packed;
    if (environment.settings.deep) {
        host.SetAction(Shown(IDS_DEEP_PACKING) + job.fileName);
        if (const ArchiveOutcome deepened = RunDeepStage(job, environment);
            deepened != ArchiveOutcome::Done)
            return deepened;
    }
    host.SetAction(Shown(IDS_ANALYSING) + job.fileName);
    return DecideAndReplace(job, environment);
}

} // namespace tarvex
