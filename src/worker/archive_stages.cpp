#include "worker/archive_stages.h"

#include "candidates/block_candidate.h"
#include "candidates/engine_repack.h"
#include "candidates/packer_stage.h"
#include "foundation/checked_sum.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "string_table.h"
#include "worker/choose_entries.h"
#include "worker/decide_and_replace.h"
#include "worker/deep_stage.h"
#include "worker/stage_log.h"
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

std::uint64_t ContentBytes(const ArchiveJob& job) {
    return SaturatingSum(job.Own(),
                         [](const EntryHeader& entry) { return entry.uncompressedSize; });
}

namespace {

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
    // The sizes come from the archive's headers: summed without wrapping.
    limits.fileSizeLimit = SaturatingAdd(
        SaturatingMultiply(2, SaturatingAdd(ContentBytes(job), job.size)), std::uint64_t{64} << 20);
    return limits;
}

ArchiveOutcome Extract(ArchiveJob& job, StageEnvironment& environment) {
    StageTimer timer(StatisticsFor(environment.statistics, job.candidates.front().label).seconds);
    ExtractFailure failure;
    const std::atomic<bool>& endNow = environment.control.endNow;
    if (job.reader && ExtractArchive(*job.reader, environment.scratch.unzip, job.Own(), failure,
                                     [&endNow] { return endNow.load(); })) {
        environment.control.entryBytesDone += ContentBytes(job);
        return ArchiveOutcome::Done;
    }
    if (endNow.load()) // a stop at once ends the extraction too
        return ArchiveOutcome::Abandoned;
    if (!job.reader) {
        failure.kind = ExtractFailure::Kind::Archive;
        failure.archive = job.openError;
    }
    // What is wrong, not only that unpacking failed.
    job.message = ExtractFailureText(failure);
    return ArchiveOutcome::Failed;
}

EngineKind EngineOf(CandidateKind kind) {
    return kind == CandidateKind::Zopfli    ? EngineKind::Zopfli
           : kind == CandidateKind::Optimal ? EngineKind::Optimal
                                            : EngineKind::Libdeflate;
}

// The zlib candidate at Deflate level 9; its packing time scales the packer
// programs' limit. Packed, but the final command failed on it: it is left
// out and the others go on.
ArchiveOutcome RunZlibStage(ArchiveJob& job, StageEnvironment& environment,
                            std::optional<std::chrono::milliseconds>& internalTime) {
    CandidateArchive* zlib = job.Find(CandidateKind::Zlib);
    if (zlib == nullptr) // SKIP-INTERNZIP
        return ArchiveOutcome::Done;
    RunControl& control = environment.control;
    StageTimer timer(StatisticsFor(environment.statistics, zlib->label).seconds);
    const CandidateOutcome outcome =
        RepackInternal(environment.settings, zlib->path, environment.scratch.unzip, zlib->entries,
                       control.packerProcess, CandidateLimits(job, environment, std::nullopt),
                       &control.entryBytesDone, &control.pause);
    if (outcome.packed)
        internalTime = outcome.runningTime;
    if (outcome.Built())
        return ArchiveOutcome::Done;
    if (control.endNow.load())
        return ArchiveOutcome::Abandoned;
    if (!outcome.packed) {
        job.message = Shown(IDS_INTERNAL_FAILED);
        return ArchiveOutcome::Failed;
    }
    LeaveOut(job, environment, *zlib, Shown(IDS_REASON_UNREADABLE));
    return ArchiveOutcome::Done;
}

// The built-in engines' candidates (libdeflate, Zopfli, our optimal parser). One out of memory
// or past its time limit is left out; any other failure fails the archive.
ArchiveOutcome RunEngineStages(ArchiveJob& job, StageEnvironment& environment) {
    RunControl& control = environment.control;
    const ProcessLimits limits = CandidateLimits(job, environment, std::nullopt);
    for (CandidateArchive& candidate : job.candidates) {
        if (candidate.kind != CandidateKind::Libdeflate &&
            candidate.kind != CandidateKind::Zopfli && candidate.kind != CandidateKind::Optimal)
            continue;
        StageTimer timer(StatisticsFor(environment.statistics, candidate.label).seconds);
        const CandidateOutcome outcome = RepackWithEngineStage(
            environment.settings, EngineOf(candidate.kind), candidate.path,
            environment.scratch.unzip, candidate.entries, control.packerProcess,
            &control.stopRequested, limits, &control.entryBytesDone, &control.pause);
        if (outcome.Built())
            continue;
        if (environment.host.StopSeen()) // the engines look for a stop between pieces of work
            return ArchiveOutcome::Abandoned;
        if (outcome.end == CandidateEnd::OutOfMemory) {
            LeaveOut(job, environment, candidate, Shown(IDS_REASON_OUT_OF_MEMORY));
        } else if (outcome.end == CandidateEnd::TimedOut) {
            LeaveOutTimedOut(job, environment, candidate, outcome.runningTime);
        } else {
            job.message = Shown(IDS_INTERNAL_FAILED);
            return ArchiveOutcome::Failed;
        }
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
    for (const EntryHeader& entry : job.Own()) {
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
bool RestoreUnpackedFiles(const ArchiveJob& job, StageEnvironment& environment) {
    const std::string& folder = environment.scratch.unzip;
    EntryList entries;
    ExtractFailure failure;
    return job.reader && environment.record.ResetFolder(folder) == ScratchState::Ready &&
           ExtractArchive(*job.reader, folder, entries, failure);
}

// Each packer program builds its candidate; one that fails or passes its
// limits is left out and the others go on.
ArchiveOutcome RunPackers(ArchiveJob& job, StageEnvironment& environment,
                          std::optional<std::chrono::milliseconds> internalTime) {
    const ProcessLimits limits = CandidateLimits(job, environment, internalTime);
    const std::size_t packerCount = environment.settings.PackerCount();
    // The first program against five times the built-in candidate's time
    // (programs are slower as a rule), each later one against the one before.
    std::int64_t pace =
        std::max<std::int64_t>(2000, internalTime ? 5 * internalTime->count() : 10000);
    for (CandidateArchive& candidate : job.candidates) {
        if (candidate.kind != CandidateKind::Packer)
            continue;
        if (environment.host.StopSeen()) // checkpoint 3
            break;
        char action[256];
        std::snprintf(action, sizeof action, ShownText(IDS_EXTERNAL_PACKING).data(),
                      static_cast<unsigned>(candidate.packer), static_cast<unsigned>(packerCount));
        environment.host.SetAction(action + job.fileName);
        StageTimer timer(StatisticsFor(environment.statistics, candidate.label).seconds);
        // The program says nothing of its progress: it is counted by its
        // time against the pace of the candidate before it.
        RunControl& control = environment.control;
        const std::int64_t started = SteadyMilliseconds();
        control.programPaceMs = pace;
        control.programStartMs = started;
        const UnpackedState before = UnpackedFiles(job, environment.scratch.unzip);
        const CandidateOutcome outcome = RunExternalPacker(
            environment.settings, candidate.packer - 1, candidate.path, environment.scratch.unzip,
            candidate.entries, environment.control.packerProcess, limits);
        control.programStartMs = 0;
        if (UnpackedFiles(job, environment.scratch.unzip) != before) {
            LeaveOut(job, environment, candidate, Shown(IDS_REASON_CHANGED_INPUT));
            if (!RestoreUnpackedFiles(job, environment)) {
                job.message = Shown(IDS_EXTRACT_FAILED);
                return ArchiveOutcome::Failed;
            }
            environment.control.entryBytesDone += ContentBytes(job);
            continue;
        }
        pace = std::max<std::int64_t>(SteadyMilliseconds() - started, 1);
        environment.control.entryBytesDone += ContentBytes(job);
        if (outcome.Built())
            continue;
        // An archive given up is not reported on, nor are its candidates.
        if (outcome.end == CandidateEnd::Ended || environment.host.StopSeen())
            return ArchiveOutcome::Abandoned;
        if (outcome.end == CandidateEnd::TimedOut)
            LeaveOutTimedOut(job, environment, candidate, outcome.runningTime);
        else
            LeaveOut(job, environment, candidate, PackerFailure(outcome));
    }
    if (environment.host.StopSeen()) // checkpoint 4
        return ArchiveOutcome::Abandoned;
    return ArchiveOutcome::Done;
}

// A candidate made from the unpacked files that lacks a file of the archive
// (a packer that cannot take a name, say) is left out; the others go on.
// The chain of blocks and new content, made after it, hold what they hold.
void LeaveOutIncomplete(ArchiveJob& job, StageEnvironment& environment) {
    for (CandidateArchive& candidate : job.candidates) {
        if (candidate.kind == CandidateKind::Original || candidate.leftOut ||
            candidate.Rank() >= TieRankOf(CandidateKind::Blocks))
            continue;
        if (const auto missing = FirstMissingFile(job.Own(), candidate.entries))
            LeaveOut(job, environment, candidate,
                     Shown(IDS_REASON_LACKS_FILE) + ResultLog::Escape(*missing));
    }
}

// The candidate of chosen blocks, made of the candidates before it in tie
// order: one more choice. Where it cannot be made (no room, say), the
// archive goes on without it.
ArchiveOutcome RunBlocksStage(ArchiveJob& job, StageEnvironment& environment) {
    CandidateArchive* blocks = job.Find(CandidateKind::Blocks);
    if (blocks == nullptr)
        return ArchiveOutcome::Done;
    StageTimer timer(StatisticsFor(environment.statistics, blocks->label).seconds);
    std::vector<BlockSource> sources;
    for (const CandidateArchive& candidate : job.candidates)
        if (!candidate.leftOut && candidate.Rank() < blocks->Rank())
            sources.push_back(
                {candidate.path, &candidate.entries,
                 candidate.kind == CandidateKind::Original && job.reader ? &*job.reader : nullptr});
    BlockCandidateOptions options;
    options.threads = environment.settings.engineThreads;
    options.stopRequested = &environment.control.stopRequested;
    options.endNow = &environment.control.endNow;
    options.bytesDone = &environment.control.entryBytesDone;
    options.pause = &environment.control.pause;
    if (environment.settings.packerTimeout > 0)
        options.deadline = WorkLimit(std::chrono::seconds(environment.settings.packerTimeout));
    const CandidateOutcome outcome =
        BuildBlockCandidate(sources, blocks->path, environment.scratch.unzip, options, nullptr);
    if (outcome.Built() && ListEntries(blocks->path, blocks->entries))
        return ArchiveOutcome::Done;
    if (environment.host.StopSeen())
        return ArchiveOutcome::Abandoned;
    if (outcome.end == CandidateEnd::OutOfMemory)
        LeaveOut(job, environment, *blocks, Shown(IDS_REASON_OUT_OF_MEMORY));
    else if (outcome.end == CandidateEnd::TimedOut)
        LeaveOutTimedOut(job, environment, *blocks, outcome.runningTime);
    else
        LeaveOut(job, environment, *blocks, std::string());
    return ArchiveOutcome::Done;
}

} // namespace

std::vector<std::string> ScratchLayout::All() const {
    std::vector<std::string> folders{unzip};
    for (const CandidateFolder& candidate : candidates)
        folders.push_back(candidate.folder);
    if (!deepWork.empty())
        folders.push_back(deepWork);
    return folders;
}

ArchiveOutcome RunStages(ArchiveJob& job, StageEnvironment& environment) {
    if (const FileKind kind = KindOfFile(job.lock.Descriptor(), job.path); kind != FileKind::Zip)
        return RunStreamFileStages(job, environment, kind);
    ArchiveHost& host = environment.host;
    host.SetAction(Shown(IDS_EXTRACTING) + job.fileName);
    job.reader = ZipReader::OpenDescriptor(job.lock.Descriptor(), &job.openError);
    job.rules = job.reader ? FormatRulesFor(*job.reader, job.path) : FormatRulesByEnding(job.path);
    if (const std::string refusal = FormatRefusalText(job.rules); !refusal.empty()) {
        job.message = refusal;
        return ArchiveOutcome::Failed;
    }
    if (const ArchiveOutcome extracted = Extract(job, environment);
        extracted != ArchiveOutcome::Done)
        return extracted;
    if (host.StopSeen()) // checkpoint 2
        return ArchiveOutcome::Abandoned;
    if (std::all_of(job.Own().begin(), job.Own().end(),
                    [](const EntryHeader& entry) { return entry.IsDirectory(); })) {
        // Empty, or folders only: nothing to re-pack, nothing wrong.
        host.AddRow(job.index, job.path, Text(IDS_DONE), "0");
        environment.log.WriteEntry(ResultLog::DoneEntry(job.path, "0", ""));
        job.skip = SkipReason::NothingToPack;
        return ArchiveOutcome::Skipped;
    }

    host.SetAction(Shown(IDS_INTERNAL_PACKING) + job.fileName);
    std::optional<std::chrono::milliseconds> internalTime;
    if (const ArchiveOutcome packed = RunZlibStage(job, environment, internalTime);
        packed != ArchiveOutcome::Done)
        return packed;
    if (const ArchiveOutcome packed = RunEngineStages(job, environment);
        packed != ArchiveOutcome::Done)
        return packed;
    if (const ArchiveOutcome packed = RunPackers(job, environment, internalTime);
        packed != ArchiveOutcome::Done)
        return packed;
    LeaveOutIncomplete(job, environment);
    host.SetAction(Shown(IDS_ANALYSING) + job.fileName);
    if (const ArchiveOutcome chained = RunBlocksStage(job, environment);
        chained != ArchiveOutcome::Done)
        return chained;
    if (job.Find(CandidateKind::Deep) != nullptr) {
        host.SetAction(Shown(IDS_DEEP_PACKING) + job.fileName);
        if (const ArchiveOutcome deepened = RunDeepStage(job, environment);
            deepened != ArchiveOutcome::Done)
            return deepened;
        host.SetAction(Shown(IDS_ANALYSING) + job.fileName);
    }
    return DecideAndReplace(job, environment);
}

} // namespace tarvex
