#include "worker/stream_file_stages.h"

#include "candidates/stream_candidates.h"
#include "config/archive_types.h"
#include "deep/stream_container.h"
#include "foundation/fd_io.h"
#include "foundation/file_identity.h"
#include "foundation/format_thousands.h"
#include "gzip/gzip_file.h"
#include "png/png_file.h"
#include "string_table.h"
#include "worker/decide_and_replace.h"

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

void NoteTimeOut(const ArchiveJob& job, StageEnvironment& environment, const std::string& label,
                 std::chrono::steady_clock::time_point start) {
    const double used =
        std::chrono::duration<double>(RunningNow(&environment.control.pause) - start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", used);
    char message[256];
    std::snprintf(message, sizeof message, LoadText(IDS_ENDED_AFTER).data(), label.c_str(),
                  seconds);
    environment.log.WriteEntry(ResultLog::SkipEntry(Text(IDS_TIMED_OUT), job.path, message));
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
    // Paused time counts neither against the time limit nor in the log.
    const auto start = RunningNow(&environment.control.pause);
    const StreamCandidateOptions options =
        EngineOptionsOf(environment.settings, environment.control, start);
    bool timeNoted = false;
    const auto carryOn = [&](const StreamCandidates& candidates) {
        if (candidates.end == StreamCandidatesEnd::Stopped || environment.host.StopSeen())
            return false;
        if (candidates.end == StreamCandidatesEnd::TimedOut && !timeNoted) {
            NoteTimeOut(job, environment, candidates.endedIn, start);
            timeNoted = true;
        }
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

// Writes the tested new file beside the original and puts it in its place.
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

ArchiveOutcome LeaveAsItIs(ArchiveJob& job, StageEnvironment& environment, int reason) {
    job.message = Shown(reason);
    if (reason != IDS_GZIP_BGZF)
        return ArchiveOutcome::Failed;
    // Nothing wrong with it: its layout is what other files rely on.
    const std::string status = Text(IDS_LEFT_AS_IT_IS);
    environment.host.AddRow(job.index, job.path, status, "0");
    environment.log.WriteEntry(ResultLog::SkipEntry(status, job.path, job.message));
    return ArchiveOutcome::Skipped;
}

ArchiveOutcome RunStages(ArchiveJob& job, StageEnvironment& environment, FileKind kind) {
    ArchiveHost& host = environment.host;
    host.SetAction(Shown(IDS_EXTRACTING) + job.fileName);
    std::string bytes;
    if (!ReadLockedFile(job, bytes)) {
        job.message = Shown(job.lock.Identity().size > MaxFileSize ? IDS_CONTENT_TOO_LARGE
                                                                   : IDS_CANNOT_READ_ARCHIVE);
        return ArchiveOutcome::Failed;
    }
    StreamContainer file;
    file.kind = kind == FileKind::Gzip ? StreamContainerKind::Gzip : StreamContainerKind::Png;
    if (const int problem = ReadStreamContainer(bytes, MaxContent, file); problem != 0)
        return LeaveAsItIs(job, environment, problem);
    if (host.StopSeen())
        return ArchiveOutcome::Abandoned;

    host.SetAction(Shown(IDS_INTERNAL_PACKING) + job.fileName);
    StreamChoice choice;
    if (const ArchiveOutcome chosen = ChooseStreams(job, environment, bytes, file, choice);
        chosen != ArchiveOutcome::Done)
        return chosen;
    host.SetAction(Shown(IDS_ANALYSING) + job.fileName);
    const std::string rebuilt = file.Rebuild(bytes, choice.streams);
    if (!RebuiltMatches(bytes, file, rebuilt, MaxContent)) {
        job.message = Shown(IDS_CANNOT_BUILD_NEW_FILE);
        return ArchiveOutcome::Failed;
    }
    for (const auto& [label, won] : choice.won) {
        job.winners.emplace_back(label, won.first);
        job.savedBy.emplace_back(label, won.second);
    }
    // A file that would not get smaller stays as it is.
    const std::uint64_t size = job.lock.Identity().size;
    job.newSize = std::min<std::uint64_t>(rebuilt.size(), size);
    const std::int64_t saved = static_cast<std::int64_t>(size - job.newSize);
    if (environment.dryRun) {
        job.saved = saved;
    } else if (saved > 0) {
        if (host.StopSeen())
            return ArchiveOutcome::Abandoned;
        host.SetAction(Shown(IDS_UPDATING) + job.fileName);
        if (const ArchiveOutcome replaced = WriteAndReplace(job, environment, rebuilt);
            replaced != ArchiveOutcome::Done)
            return replaced;
        job.saved = saved;
    } else if (ChangedMeanwhile(job.path, job.lock)) {
        job.message = Shown(IDS_CHANGED_MEANWHILE);
        return ArchiveOutcome::Failed;
    } else if (environment.settings.outputFolder.empty()) {
        MarkUnchanged(job, environment.settings);
    }
    if (saved > 0)
        TallyChoice(environment.statistics, choice);
    const std::string savedText = FormatThousands(saved);
    host.AddRow(job.index, job.path, Text(IDS_DONE), savedText);
    if (!environment.dryRun)
        environment.log.WriteEntry(ResultLog::DoneEntry(job.path, savedText, choice.report));
    return ArchiveOutcome::Done;
}

} // namespace

StreamCandidateOptions EngineOptionsOf(const AppSettings& settings, RunControl& control,
                                       std::chrono::steady_clock::time_point start) {
    StreamCandidateOptions options;
    options.libdeflate = settings.internLibdeflate;
    options.zopfli = settings.internZopfli;
    options.blocks = settings.internBlocks;
    options.zopfliIterations = settings.zopfliIterations;
    options.zopfliMaxSize = settings.zopfliMaxSize;
    options.zopfliSkipGain = settings.zopfliSkipGain;
    options.threads = settings.engineThreads;
    options.stopRequested = &control.stopRequested;
    options.endNow = &control.endNow;
    options.pause = &control.pause;
    options.bytesDone = &control.entryBytesDone;
    if (settings.packerTimeout > 0)
        options.deadline = start + std::chrono::seconds(settings.packerTimeout);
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
