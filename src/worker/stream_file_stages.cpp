#include "worker/stream_file_stages.h"

#include "candidates/stream_candidates.h"
#include "config/archive_types.h"
#include "foundation/fd_io.h"
#include "foundation/file_identity.h"
#include "foundation/format_thousands.h"
#include "foundation/memory_budget.h"
#include "gzip/gzip_file.h"
#include "png/png_file.h"
#include "png/png_reduce.h"
#include "streams/smallest_streams.h"
#include "streams/stream_container.h"
#include "string_table.h"
#include "worker/commit_archive.h"
#include "worker/stage_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <new>
#include <unistd.h>

namespace tarvex {

namespace {

// The content held in memory for one file, across its streams: it is held
// with the file, the candidates and the rebuilt file.
constexpr std::uint64_t MaxContent = 512u << 20;
constexpr std::uint64_t MaxFileSize = 512u << 20;

// The whole of the locked file, read through its descriptor.
bool ReadLockedFile(const ArchiveJob& job, std::string& bytes) {
    const std::uint64_t size = job.lock.Identity().size;
    if (size > MaxFileSize)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(job.lock.Descriptor(), bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(done));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// What was chosen for the file's streams.
struct StreamChoice {
    std::vector<std::string> streams;
    std::vector<std::string> contents; // a PNG's scanlines filtered anew, empty where kept
    std::vector<std::pair<std::string, std::string>> filters;          // stream name, strategy
    std::map<std::string, std::pair<std::uint64_t, std::int64_t>> won; // label: streams, bytes
    std::string report;
};

// The smallest verified stream of each; the original's where none is
// smaller. Abandoned on a stop.
ArchiveOutcome ChooseStreams(const ArchiveJob& job, StageEnvironment& environment,
                             std::string_view bytes, const StreamContainer& file,
                             StreamChoice& choice) {
    if (environment.host.StopSeen())
        return ArchiveOutcome::Abandoned;
    // Processor time of the engines' threads: paused time counts neither
    // against the time limit nor in the log.
    const StreamCandidateOptions options =
        EngineOptionsOf(environment.settings, environment.control);
    bool timeNoted = false;
    const auto carryOn = [&](const StreamCandidates& candidates) {
        if (candidates.end == StreamCandidatesEnd::Stopped || environment.host.StopSeen())
            return false;
        if (candidates.end == StreamCandidatesEnd::TimedOut && !timeNoted) {
            NoteTimeOut(job, environment, candidates.endedIn,
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            options.deadline->clock->Spent()));
            timeNoted = true;
        }
        // Each engine's time on the stream, as a ZIP archive's candidates count theirs.
        for (const EngineTime& time : candidates.seconds)
            AddCandidateSeconds(environment, CandidateLabel(time.kind), time.seconds);
        return true;
    };
    ChosenStreams chosen;
    if (!ChooseSmallestStreams(options, PngOptionsOf(environment.settings), bytes, file, carryOn,
                               chosen))
        return ArchiveOutcome::Abandoned;
    for (std::size_t i = 0; i < file.Count(); ++i) {
        const std::string& label = chosen.labels[i];
        auto& won = choice.won[label];
        won.first += 1;
        won.second += static_cast<std::int64_t>(file.Original(bytes, i).size()) -
                      static_cast<std::int64_t>(chosen.streams[i].size());
        choice.report += "\n    " + file.Name(i) + "  -->  " + label; // as a ZIP entry's marks
        if (i < chosen.filters.size()) {
            char line[128];
            std::snprintf(line, sizeof line, LoadText(IDS_PNG_FILTERS_WON).data(),
                          chosen.filters[i].c_str());
            choice.report += std::string("  ") + line;
            choice.filters.emplace_back(file.Name(i), chosen.filters[i]);
        }
    }
    choice.streams = std::move(chosen.streams);
    choice.contents = std::move(chosen.contents);
    return ArchiveOutcome::Done;
}

// Writes the tested new file beside the original and puts it in its place
// (or into the output folder).
ArchiveOutcome WriteAndReplace(ArchiveJob& job, StageEnvironment& environment,
                               const std::string& rebuilt) {
    NewArchiveGuard guard(environment.record);
    auto made = MakeNewFile(job, environment);
    if (!made) {
        job.message = Shown(IDS_CANNOT_BUILD_NEW_FILE);
        return ArchiveOutcome::Failed;
    }
    guard.Watch(made->path);
    const int fd = made->fd.Get();
    const auto written = WriteAll(fd, rebuilt.data(), rebuilt.size()) && fsync(fd) == 0
                             ? IdentityOfDescriptor(fd)
                             : std::nullopt;
    if (!written || written->size != rebuilt.size()) {
        job.message = Shown(IDS_CANNOT_BUILD_NEW_FILE);
        return ArchiveOutcome::Failed;
    }
    return environment.settings.outputFolder.empty()
               ? ReplaceWithNew(job, environment.settings, made->path, *written, fd)
               : PlaceInOutputFolder(job, environment.settings, made->path, fd);
}

void TallyChoice(RunStatistics& statistics, const StreamChoice& choice) {
    for (const auto& [label, won] : choice.won) {
        CandidateStatistics& candidate = StatisticsFor(statistics, label);
        candidate.entriesWon += won.first;
        candidate.bytesSaved += won.second;
    }
    for (const auto& [stream, filters] : choice.filters)
        ++statistics.pngChoices["filters " + filters];
}

void TallyReduction(RunStatistics& statistics, const std::string& reduction) {
    if (!reduction.empty())
        ++statistics.pngChoices["reduction " + reduction];
}

// The text (a string-table number) of why a file stays as it is.
int StreamProblemText(StreamProblem problem) {
    switch (problem) {
    case StreamProblem::NotGzip:
        return IDS_GZIP_NOT_GZIP;
    case StreamProblem::GzipUnsupported:
        return IDS_GZIP_UNSUPPORTED;
    case StreamProblem::Bgzf:
        return IDS_GZIP_BGZF;
    case StreamProblem::GzipTruncated:
        return IDS_GZIP_TRUNCATED;
    case StreamProblem::GzipTrailingData:
        return IDS_GZIP_TRAILING;
    case StreamProblem::NotPng:
        return IDS_PNG_NOT_PNG;
    case StreamProblem::PngTruncated:
        return IDS_PNG_TRUNCATED;
    case StreamProblem::PngBadCrc:
        return IDS_PNG_BAD_CRC;
    case StreamProblem::PngAfterIend:
        return IDS_PNG_AFTER_IEND;
    case StreamProblem::PngBadStream:
        return IDS_PNG_BAD_STREAM;
    case StreamProblem::TooLarge:
        return IDS_CONTENT_TOO_LARGE;
    case StreamProblem::GzipDamaged:
    case StreamProblem::None:
        break;
    }
    return IDS_GZIP_DAMAGED;
}

ArchiveOutcome LeaveAsItIs(ArchiveJob& job, StageEnvironment& environment, StreamProblem problem) {
    job.message = Shown(StreamProblemText(problem));
    if (problem != StreamProblem::Bgzf)
        return ArchiveOutcome::Failed;
    // Nothing wrong with it: its layout is what other files rely on.
    // The row keeps the program's own status word; the log reads in the
    // user's language.
    environment.host.AddRow(job.index, job.path, Text(IDS_LEFT_AS_IT_IS), "0");
    environment.log.WriteEntry(
        ResultLog::SkipEntry(Shown(IDS_LEFT_AS_IT_IS), job.path, job.message));
    return ArchiveOutcome::Skipped;
}

// The streams chosen for `bytes` (read as `file`) and the file made of them.
ArchiveOutcome ChooseAndRebuild(const ArchiveJob& job, StageEnvironment& environment,
                                std::string_view bytes, const StreamContainer& file,
                                StreamChoice& choice, std::string& rebuilt) {
    if (const ArchiveOutcome chosen = ChooseStreams(job, environment, bytes, file, choice);
        chosen != ArchiveOutcome::Done)
        return chosen;
    environment.host.SetAction(Shown(IDS_ANALYSING) + job.fileName);
    StageTimer timer(environment.statistics.assemblySeconds);
    rebuilt = file.Rebuild(bytes, choice.streams, choice.contents);
    return ArchiveOutcome::Done;
}

// The rebuilt file read back and compared with the original, timed with
// the assembly.
bool RebuiltFileMatches(StageEnvironment& environment, std::string_view bytes,
                        const StreamContainer& file, std::string_view rebuilt, bool reduced) {
    StageTimer timer(environment.statistics.assemblySeconds);
    return RebuiltMatches(bytes, file, rebuilt, MaxContent, reduced);
}

// What working on the file will hold, from its size and its streams'
// measured contents: Zopfli's tables for this thread too where it may run
// (its helper threads charge theirs as they start).
std::uint64_t WorkBytes(const AppSettings& settings, std::uint64_t fileSize,
                        const std::vector<std::uint64_t>& sizes) {
    std::uint64_t content = 0;
    std::uint64_t zopfli = 0;
    for (const std::uint64_t size : sizes) {
        content += size;
        if (settings.internZopfli && size <= settings.zopfliMaxSize)
            zopfli = std::max(zopfli, ZopfliThreadBytes(size));
    }
    return StreamWorkBytes(fileSize, content) + zopfli;
}

// Reads the file and measures its streams within the run's memory budget:
// `memory` holds what the work will need once it returns Done. The file is
// read under a reservation of its own size; when the rest does not fit at
// once its bytes are let go and the whole is waited for, holding nothing,
// then read again. Abandoned on a stop, Failed (with the reason) when the
// work needs more than the whole budget or the file cannot be read.
ArchiveOutcome ReadWithinBudget(ArchiveJob& job, StageEnvironment& environment,
                                StreamContainerKind kind, MemoryReservation& memory,
                                std::string& bytes, std::vector<std::uint64_t>& sizes,
                                StreamProblem& problem) {
    const RunControl& control = environment.control;
    const std::uint64_t fileSize = job.lock.Identity().size;
    const auto granted = [&](MemoryGrant grant) {
        if (grant == MemoryGrant::TooLarge)
            job.message = Shown(IDS_OVER_MEMORY_BUDGET);
        return grant == MemoryGrant::Granted   ? ArchiveOutcome::Done
               : grant == MemoryGrant::Stopped ? ArchiveOutcome::Abandoned
                                               : ArchiveOutcome::Failed;
    };
    if (fileSize > MaxFileSize) {
        job.message = Shown(IDS_CONTENT_TOO_LARGE);
        return ArchiveOutcome::Failed;
    }
    std::uint64_t want = fileSize;
    // The second round waits for the whole; a file that then needs more
    // than before changed under the lock and is not read a third time.
    for (int round = 0; round < 2; ++round) {
        if (const ArchiveOutcome outcome =
                granted(memory.Acquire(want, &control.stopRequested, &control.endNow));
            outcome != ArchiveOutcome::Done)
            return outcome;
        if (!ReadLockedFile(job, bytes)) {
            job.message = Shown(IDS_CANNOT_READ_ARCHIVE);
            return ArchiveOutcome::Failed;
        }
        problem = MeasureStreamContainer(bytes, kind, MaxContent, sizes);
        if (problem != StreamProblem::None)
            return ArchiveOutcome::Done;
        const std::uint64_t need = WorkBytes(environment.settings, fileSize, sizes);
        if (need <= memory.Bytes() || memory.TryGrow(need - memory.Bytes()))
            return ArchiveOutcome::Done;
        if (round == 1)
            break;
        std::string().swap(bytes);
        memory.Release();
        want = need;
    }
    job.message = Shown(IDS_CANNOT_READ_ARCHIVE);
    return ArchiveOutcome::Failed;
}

ArchiveOutcome RunStages(ArchiveJob& job, StageEnvironment& environment, FileKind kind) {
    ArchiveHost& host = environment.host;
    host.SetAction(Shown(IDS_EXTRACTING) + job.fileName);
    std::string bytes;
    StreamContainer file;
    file.kind = kind == FileKind::Gzip ? StreamContainerKind::Gzip : StreamContainerKind::Png;
    StreamProblem problem = StreamProblem::None;
    MemoryReservation memory;
    {
        // Reading the file's streams is its extraction.
        StageTimer timer(
            StatisticsFor(environment.statistics, job.candidates.front().label).seconds);
        std::vector<std::uint64_t> sizes;
        if (const ArchiveOutcome read =
                ReadWithinBudget(job, environment, file.kind, memory, bytes, sizes, problem);
            read != ArchiveOutcome::Done)
            return read;
        if (problem == StreamProblem::None)
            problem = ReadStreamContainer(bytes, MaxContent, file, sizes);
    }
    if (problem != StreamProblem::None)
        return LeaveAsItIs(job, environment, problem);
    if (host.StopSeen())
        return ArchiveOutcome::Abandoned;

    host.SetAction(Shown(IDS_INTERNAL_PACKING) + job.fileName);
    // A smaller pixel format, when asked for, is what the streams are chosen
    // for; the file made of it is checked against the original.
    std::string reducedBytes;
    StreamContainer reducedFile;
    const PngOptions png = PngOptionsOf(environment.settings);
    job.pngReduction =
        ReduceStreamContainer(png, bytes, file, MaxContent, reducedBytes, reducedFile);
    const bool reduced = !reducedBytes.empty();
    const std::string_view working = reduced ? std::string_view(reducedBytes) : bytes;
    const StreamContainer& workingFile = reduced ? reducedFile : file;
    StreamChoice choice;
    std::string rebuilt;
    if (const ArchiveOutcome made =
            ChooseAndRebuild(job, environment, working, workingFile, choice, rebuilt);
        made != ArchiveOutcome::Done)
        return made;
    bool matches = RebuiltFileMatches(environment, bytes, file, rebuilt, reduced);
    if (!matches && reduced) {
        // A reduced file that does not check out gives way to the file's own format.
        job.pngReduction = NoReductionLabel;
        choice = {};
        if (const ArchiveOutcome made =
                ChooseAndRebuild(job, environment, bytes, file, choice, rebuilt);
            made != ArchiveOutcome::Done)
            return made;
        matches = RebuiltFileMatches(environment, bytes, file, rebuilt, false);
    }
    if (!matches) {
        job.message = Shown(IDS_CANNOT_BUILD_NEW_FILE);
        return ArchiveOutcome::Failed;
    }
    for (const auto& [label, won] : choice.won) {
        job.winners.emplace_back(label, won.first);
        job.savedBy.emplace_back(label, won.second);
    }
    job.pngFilters = choice.filters;
    if (!job.pngReduction.empty()) {
        char line[128];
        std::snprintf(line, sizeof line, LoadText(IDS_PNG_REDUCTION_WON).data(),
                      job.pngReduction.c_str());
        choice.report += std::string("\n    ") + line;
    }
    NewArchive made;
    made.size = rebuilt.size();
    made.put = [&] { return WriteAndReplace(job, environment, rebuilt); };
    made.counted = [&](bool saved) {
        if (saved) {
            TallyChoice(environment.statistics, choice);
            TallyReduction(environment.statistics, job.pngReduction);
        }
    };
    made.report = [&] { return choice.report; };
    return CommitArchive(job, environment, made);
}

} // namespace

StreamCandidateOptions EngineOptionsOf(const AppSettings& settings, RunControl& control) {
    StreamCandidateOptions options;
    options.libdeflate = settings.internLibdeflate;
    options.zopfli = settings.internZopfli;
    options.blocks = settings.internBlocks;
    options.zopfliIterations = settings.zopfliIterations;
    options.zopfliBaseIterations = settings.zopfliBaseIterations;
    options.zopfliMaxSize = settings.zopfliMaxSize;
    options.zopfliSkipGain = settings.zopfliSkipGain;
    options.optimal = settings.internOptimal;
    options.optimalIterations = settings.optimalIterations;
    options.optimalMaxSize = settings.optimalMaxSize;
    options.threads = settings.engineThreads;
    options.stopRequested = &control.stopRequested;
    options.endNow = &control.endNow;
    options.pause = &control.pause;
    options.bytesDone = &control.entryBytesDone;
    if (settings.packerTimeout > 0) {
        options.deadline = WorkLimit(std::chrono::seconds(settings.packerTimeout));
        options.strongerDeadline = WorkLimit(std::chrono::seconds(settings.packerTimeout));
    }
    return options;
}

PngOptions PngOptionsOf(const AppSettings& settings) {
    PngOptions options;
    options.filters = PngFilterLevelFromName(settings.pngFilters).value_or(PngFilterLevel::Choose);
    options.reduce = settings.pngReduce;
    return options;
}

FileKind KindOfFile(int fd, const std::string& path) {
    char first[8] = {};
    const ssize_t got = pread(fd, first, sizeof first, 0);
    const std::string_view head(first, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (LooksLikeGzip(head))
        return FileKind::Gzip;
    if (LooksLikePng(head))
        return FileKind::Png;
    if (HasArchiveType(path, ParseArchiveTypes("gz tgz svgz")))
        return FileKind::Gzip;
    if (HasArchiveType(path, ParseArchiveTypes("png")))
        return FileKind::Png;
    return FileKind::Zip;
}

ArchiveOutcome RunStreamFileStages(ArchiveJob& job, StageEnvironment& environment, FileKind kind) {
    try {
        return RunStages(job, environment, kind);
    } catch (const std::bad_alloc&) {
        job.message = Shown(IDS_CONTENT_TOO_LARGE);
        return ArchiveOutcome::Failed;
    }
}

} // namespace tarvex
