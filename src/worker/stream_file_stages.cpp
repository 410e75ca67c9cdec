#include "worker/stream_file_stages.h"

#include "candidates/stream_candidates.h"
#include "config/archive_types.h"
#include "foundation/fd_io.h"
#include "foundation/file_identity.h"
#include "foundation/format_thousands.h"
#include "gzip/gzip_file.h"
#include "png/png_file.h"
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
    if (!ChooseSmallestStreams(options, bytes, file, carryOn, chosen))
        return ArchiveOutcome::Abandoned;
    for (std::size_t i = 0; i < file.Count(); ++i) {
        const std::string& label = chosen.labels[i];
        auto& won = choice.won[label];
        won.first += 1;
        won.second += static_cast<std::int64_t>(file.Original(bytes, i).size()) -
                      static_cast<std::int64_t>(chosen.streams[i].size());
        choice.report += "\n    " + file.Name(i) + "  -->  " + label; // as a ZIP entry's marks
    }
    choice.streams = std::move(chosen.streams);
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

ArchiveOutcome RunStages(ArchiveJob& job, StageEnvironment& environment, FileKind kind) {
    ArchiveHost& host = environment.host;
    host.SetAction(Shown(IDS_EXTRACTING) + job.fileName);
    std::string bytes;
    StreamContainer file;
    file.kind = kind == FileKind::Gzip ? StreamContainerKind::Gzip : StreamContainerKind::Png;
    StreamProblem problem = StreamProblem::None;
    {
        // Reading the file's streams is its extraction.
        StageTimer timer(
            StatisticsFor(environment.statistics, job.candidates.front().label).seconds);
        if (!ReadLockedFile(job, bytes)) {
            job.message = Shown(job.lock.Identity().size > MaxFileSize ? IDS_CONTENT_TOO_LARGE
                                                                       : IDS_CANNOT_READ_ARCHIVE);
            return ArchiveOutcome::Failed;
        }
        problem = ReadStreamContainer(bytes, MaxContent, file);
    }
    if (problem != StreamProblem::None)
        return LeaveAsItIs(job, environment, problem);
    if (host.StopSeen())
        return ArchiveOutcome::Abandoned;

    host.SetAction(Shown(IDS_INTERNAL_PACKING) + job.fileName);
    StreamChoice choice;
    if (const ArchiveOutcome chosen = ChooseStreams(job, environment, bytes, file, choice);
        chosen != ArchiveOutcome::Done)
        return chosen;
    host.SetAction(Shown(IDS_ANALYSING) + job.fileName);
    std::string rebuilt;
    {
        StageTimer timer(environment.statistics.assemblySeconds);
        rebuilt = file.Rebuild(bytes, choice.streams);
        if (!RebuiltMatches(bytes, file, rebuilt, MaxContent)) {
            job.message = Shown(IDS_CANNOT_BUILD_NEW_FILE);
            return ArchiveOutcome::Failed;
        }
    }
    for (const auto& [label, won] : choice.won)
        job.winners.emplace_back(label, won.first);
    NewArchive made;
    made.size = rebuilt.size();
    made.put = [&] { return WriteAndReplace(job, environment, rebuilt); };
    made.counted = [&](bool saved) {
        if (saved)
            TallyChoice(environment.statistics, choice);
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
