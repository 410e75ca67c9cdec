#include "worker/deep_stage.h"

#include "deep/deep_kind.h"
#include "deep/vouched_entries.h"
#include "deflate/stream_check.h"
#include "foundation/fd_io.h"
#include "foundation/format_thousands.h"
#include "foundation/memory_budget.h"
#include "foundation/parallel_for.h"
#include "foundation/path_utils.h"
#include "foundation/unique_fd.h"
#include "foundation/zlib_coders.h"
#include "streams/stream_container.h"
#include "string_table.h"
#include "worker/stage_log.h"
#include "worker/stream_file_stages.h"
#include "zip/extract_archive.h"
#include "zip/zip_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <zlib.h>

namespace tarvex {

namespace {

// The content a batch of entries holds in memory at once.
constexpr std::uint64_t BatchBudget = 256u << 20;

// One file entry the deep mode works on.
struct DeepJob {
    const EntryHeader* own = nullptr;
    std::string path; // the unpacked file
    std::uint64_t size = 0;
    DeepKind kind = DeepKind::None;
    // What working on it holds, charged to the run's memory budget.
    std::uint64_t held = 0;
    // The new content's smallest stored form, once made.
    bool made = false;
    std::uint16_t method = MethodStored;
    std::uint32_t crc = 0;
    std::uint64_t newSize = 0;
    std::string data;
    PngNote png; // a PNG's filter strategies and reduction
};

// Where extraction put the entry's file; nothing for a name it refuses.
std::optional<std::string> UnpackedPath(const std::string& folder, const EntryHeader& entry) {
    const auto components = SafeRelativeComponents(entry.name);
    if (!components)
        return std::nullopt;
    std::string path = folder;
    for (std::size_t i = 0; i < components->size(); ++i)
        path += (i == 0 ? "" : "/") + (*components)[i];
    return path;
}

// Up to `size` first bytes of the file at `path`.
std::string FilePrefix(const std::string& path, std::size_t size) {
    std::string head(size, '\0');
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const ssize_t got = fd ? pread(fd.Get(), head.data(), size, 0) : -1;
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return head;
}

bool Stopped(const DeepOptions& options) {
    const auto& streams = options.streams;
    return (streams.stopRequested && streams.stopRequested->load()) ||
           (streams.endNow && streams.endNow->load());
}

bool PastDeadline(const DeepOptions& options) {
    return options.streams.deadline && options.streams.deadline->Passed();
}

// The smallest stored form of `content`, which stands for `own`: stored
// when the original is stored, else the smallest of stored, zlib's stream
// and the engines' streams, each decoded and compared first.
void ChooseStoredForm(const EntryHeader& own, std::string content,
                      const StreamCandidateOptions& engines, DeepJob& job) {
    job.crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
    job.newSize = content.size();
    job.method = MethodStored;
    if (own.method != MethodStored) {
        // No stream of the new content exists to lend blocks to a chain.
        StreamCandidateOptions options = engines;
        options.blocks = false;
        StreamCandidates streams = MakeStreamCandidates(options, content, {});
        const auto stopped = [&engines] {
            return (engines.stopRequested && engines.stopRequested->load()) ||
                   (engines.endNow && engines.endNow->load());
        };
        streams.made.push_back({CandidateLabel(CandidateKind::Zlib),
                                RawDeflateLevel9(content, DeepMemoryLevel, stopped),
                                CandidateKind::Zlib});
        // The smallest wins; on equal sizes the first in tie order.
        std::stable_sort(streams.made.begin(), streams.made.end(),
                         [](const StreamCandidate& a, const StreamCandidate& b) {
                             return TieRankOf(a.kind) < TieRankOf(b.kind);
                         });
        for (StreamCandidate& stream : streams.made)
            if (stream.stream.size() < content.size() &&
                (job.method == MethodStored || stream.stream.size() < job.data.size()) &&
                InflatesTo(stream.stream, reinterpret_cast<const unsigned char*>(content.data()),
                           content.size())) {
                job.method = MethodDeflate;
                job.data = std::move(stream.stream);
            }
    }
    if (job.method == MethodStored)
        job.data = std::move(content);
    // Only a form smaller than the original's can win.
    job.made = job.data.size() < own.compressedSize;
    if (!job.made)
        std::string().swap(job.data);
}

void Deepen(DeepJob& job, const DeepOptions& options) {
    std::string content;
    if (!ReadWholeFile(job.path, job.size, content) || DeepKindOf(content) != job.kind)
        return;
    std::optional<std::string> deeper = DeepenContent(job.kind, content, options, &job.png);
    std::string().swap(content);
    if (deeper && !Stopped(options))
        ChooseStoredForm(*job.own, std::move(*deeper), options.streams, job);
}

// Works on jobs[first, last) on up to `threads` threads, the largest first.
void DeepenBatch(std::vector<DeepJob>& jobs, std::size_t first, std::size_t last,
                 const DeepOptions& options, unsigned threads,
                 std::atomic<std::uint64_t>& bytesDone) {
    const WorkClock::Charge charge(ClockOf(options.streams.deadline));
    std::vector<std::size_t> order;
    for (std::size_t i = first; i < last; ++i)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return jobs[a].size > jobs[b].size; });
    ParallelFor(
        order.size(), threads,
        [&](std::size_t t) {
            // The pause holds the work between entries too (a JPEG's coding
            // looks at nothing).
            if (options.streams.pause)
                options.streams.pause->WaitWhilePaused(options.streams.stopRequested,
                                                       options.streams.endNow);
            DeepJob& job = jobs[order[t]];
            Deepen(job, options);
            bytesDone += job.size;
        },
        [&] { return !Stopped(options) && !PastDeadline(options); });
}

// The entry's unpacked file piece by piece, for the general rule.
bool ReadUnpacked(const std::string& unzip, const EntryHeader& entry,
                  const std::function<bool(std::string_view)>& piece) {
    const auto path = UnpackedPath(unzip, entry);
    UniqueFd fd(path ? open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
    if (!fd)
        return false;
    // Room for the whole of a small file and its end at once.
    std::string buffer(static_cast<std::size_t>(
                           std::clamp<std::uint64_t>(entry.uncompressedSize + 1, 4096, 1 << 20)),
                       '\0');
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = read(fd.Get(), buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return total == entry.uncompressedSize;
        total += static_cast<std::uint64_t>(got);
        if (!piece(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return false;
    }
}

// What working on the entry holds at once: its content, the new content
// and its stored form, Zopfli's tables for the one thread it runs on, and
// for a gzip file or PNG image what decoding its streams needs, measured
// by a counting pass (a small entry may decode to far more than its size).
// Nothing for a gzip file or PNG image that does not read within the
// bound: the work would end there, after decoding up to the bound.
std::optional<std::uint64_t> HeldBytes(const DeepJob& job, const DeepOptions& options) {
    constexpr std::uint64_t ContentCopies = 3;
    const std::uint64_t held = ContentCopies * job.size + ZopfliThreadBytes(job.size);
    if (job.kind != DeepKind::Gzip && job.kind != DeepKind::Png)
        return held;
    std::string content;
    std::vector<std::uint64_t> sizes;
    const StreamContainerKind kind =
        job.kind == DeepKind::Gzip ? StreamContainerKind::Gzip : StreamContainerKind::Png;
    if (!ReadWholeFile(job.path, job.size, content) ||
        MeasureStreamContainer(content, kind, options.maxContent, sizes) != StreamProblem::None)
        return std::nullopt;
    std::uint64_t decoded = 0;
    for (const std::uint64_t size : sizes)
        decoded += size;
    return held + StreamWorkBytes(job.size, decoded);
}

// The file entries the deep mode may change and whose content is of a kind
// it knows; the others are counted where something vouches for them.
// `options` gets the texts for the archives inside.
std::vector<DeepJob> FindJobs(ArchiveJob& job, const std::string& unzip, DeepOptions& options) {
    const auto readList = [&unzip](const EntryHeader& entry) -> std::optional<std::string> {
        const auto path = UnpackedPath(unzip, entry);
        std::string content;
        if (!path || entry.IsDirectory() || entry.uncompressedSize > MaxVouchListSize ||
            !ReadWholeFile(*path, entry.uncompressedSize, content))
            return std::nullopt;
        return content;
    };
    VouchedEntries vouched = FindVouchedEntries(job.Own(), readList);
    const auto& kept = job.rules.keptAsTheyAre;
    const auto mayChange = [&](const EntryHeader& entry) {
        const std::string name = entry.NameText();
        const auto path = UnpackedPath(unzip, entry);
        return vouched.ReasonFor(name) == VouchReason::None &&
               std::find(kept.begin(), kept.end(), name) == kept.end() &&
               entry.uncompressedSize <= options.maxContent && path &&
               DeepKindOf(FilePrefix(*path, 64)) != DeepKind::None;
    };
    const NamedEntries named = FindNamedEntries(
        job.Own(), mayChange,
        [&](const EntryHeader& entry, const std::function<bool(std::string_view)>& piece) {
            // A stop ends the search: then nothing changes.
            return ReadUnpacked(unzip, entry, [&](std::string_view bytes) {
                return !Stopped(options) && piece(bytes);
            });
        },
        nullptr);
    AddNamedEntries(vouched, named);
    options.around = named.inside;
    std::vector<DeepJob> jobs;
    for (const EntryHeader& entry : job.Own()) {
        if (entry.IsDirectory())
            continue;
        const std::string name = entry.NameText();
        // A stored archive inside stays stored, whichever candidate wins it.
        if (entry.method == MethodStored && entry.uncompressedSize > 0)
            if (const auto path = UnpackedPath(unzip, entry);
                path && DeepKindOf(FilePrefix(*path, 64)) == DeepKind::Zip)
                job.deepKeptStored.push_back(name);
        if (const VouchReason reason = vouched.ReasonFor(name); reason != VouchReason::None) {
            job.vouched[{reason, vouched.SourceFor(name)}] += 1;
            continue;
        }
        if (std::find(kept.begin(), kept.end(), name) != kept.end() ||
            entry.uncompressedSize > options.maxContent || entry.uncompressedSize == 0)
            continue;
        const auto path = UnpackedPath(unzip, entry);
        if (!path)
            continue;
        // The kind by the first bytes of the unpacked file.
        const DeepKind kind = DeepKindOf(FilePrefix(*path, 64));
        if (kind == DeepKind::None)
            continue;
        DeepJob deepJob;
        deepJob.own = &entry;
        deepJob.path = *path;
        deepJob.size = entry.uncompressedSize;
        deepJob.kind = kind;
        const auto held = HeldBytes(deepJob, options);
        if (!held)
            continue;
        deepJob.held = *held;
        jobs.push_back(std::move(deepJob));
    }
    return jobs;
}

// Works on every job, batch by batch, and writes those that got smaller
// into the candidate; failed when it cannot be written. One that holds no
// entry is left out, with nothing to say.
CandidateOutcome BuildCandidate(ArchiveJob& job, StageEnvironment& environment,
                                CandidateArchive& deepCandidate, std::vector<DeepJob>& jobs,
                                const DeepOptions& options) {
    CandidateOutcome outcome;
    const unsigned threads = ThreadsOrEveryProcessor(environment.settings.engineThreads);
    ZipWriter writer;
    if (!writer.Create(deepCandidate.path))
        return outcome;
    bool ok = true;
    std::size_t written = 0;
    for (std::size_t first = 0; first < jobs.size() && ok;) {
        std::size_t last =
            BatchEnd(jobs, first, BatchBudget, [](const DeepJob& j) { return 2 * j.size; });
        // The batch waits for room in the run's memory budget, holding
        // nothing; an entry that needs more than the whole stays as it is.
        std::uint64_t held = 0;
        for (std::size_t i = first; i < last; ++i)
            held += jobs[i].held;
        const std::uint64_t total = MemoryBudget::Shared().Total();
        while (last > first + 1 && held > total)
            held -= jobs[--last].held;
        MemoryReservation memory;
        const MemoryGrant grant =
            memory.Acquire(held, &environment.control.stopRequested, &environment.control.endNow);
        if (grant == MemoryGrant::Stopped)
            break;
        if (grant == MemoryGrant::Granted)
            DeepenBatch(jobs, first, last, options, threads, environment.control.entryBytesDone);
        for (std::size_t i = first; i < last && ok; ++i) {
            DeepJob& deep = jobs[i];
            if (!deep.made)
                continue;
            ok = writer.AddPrepared(deep.path, deep.own->name, deep.method, deep.crc, deep.newSize,
                                    deep.data);
            const std::string name = deep.own->NameText();
            job.deepKinds[name] = std::string(DeepKindName(deep.kind));
            deepCandidate.notes[name] = std::string(DeepKindName(deep.kind));
            if (!deep.png.filters.empty()) {
                job.deepPng[name] = deep.png;
                // The log's mark: "PNG (TRIAL, PALETTE)", each stream's filters
                // and the reduction.
                std::string mark = " (";
                for (const std::string& filters : deep.png.filters)
                    mark += filters + ", ";
                mark += deep.png.reduction + ")";
                deepCandidate.notes[name] += mark;
            }
            ++written;
            std::string().swap(deep.data);
        }
        first = last;
    }
    ok = writer.Close() && ok;
    if (!ok)
        return outcome;
    outcome.packed = true;
    outcome.end = CandidateEnd::Built;
    if (written == 0 || !ListEntries(deepCandidate.path, deepCandidate.entries))
        LeaveOut(job, environment, deepCandidate, std::string());
    return outcome;
}

std::string VouchReasonText(VouchReason reason, const std::string& source) {
    const auto withText = [](int id, const std::string& value) {
        char text[1024];
        std::snprintf(text, sizeof text, ShownText(id).data(), value.c_str());
        return std::string(text);
    };
    switch (reason) {
    case VouchReason::Digest:
        return withText(IDS_VOUCH_DIGEST, source);
    case VouchReason::SignatureFile:
        return withText(IDS_VOUCH_SIGNATURE_FILE, source);
    case VouchReason::SignedList:
        return withText(IDS_VOUCH_SIGNED_LIST, source);
    case VouchReason::DigestSearchTooLong:
        return withText(IDS_VOUCH_SEARCH_TOO_LONG,
                        FormatThousands(static_cast<std::int64_t>(MaxDigestSearchBytes)));
    case VouchReason::DigestSearchFailed:
        return Shown(IDS_VOUCH_SEARCH_FAILED);
    case VouchReason::SignedJar:
        return Shown(IDS_VOUCH_SIGNED_JAR);
    case VouchReason::ManifestDigest:
        return Shown(IDS_VOUCH_MANIFEST_DIGEST);
    case VouchReason::WheelRecord:
        return Shown(IDS_VOUCH_WHEEL_RECORD);
    case VouchReason::SignedPackage:
        return Shown(IDS_VOUCH_SIGNED_PACKAGE);
    case VouchReason::EncryptedPackage:
        return Shown(IDS_VOUCH_ENCRYPTED_PACKAGE);
    case VouchReason::None:
        break;
    }
    return {};
}

} // namespace

DeepOptions DeepOptionsOf(const StageEnvironment& environment) {
    DeepOptions options;
    options.streams = EngineOptionsOf(environment.settings, environment.control);
    // The entries share the threads; each content's streams take one.
    options.streams.threads = 1;
    // The stage counts its progress by entries.
    options.streams.bytesDone = nullptr;
    options.scratchFolder = environment.scratch.deepWork;
    options.png = PngOptionsOf(environment.settings);
    return options;
}

ArchiveOutcome RunDeepStage(ArchiveJob& job, StageEnvironment& environment) {
    CandidateArchive* deep = job.Find(CandidateKind::Deep);
    if (deep == nullptr)
        return ArchiveOutcome::Done;
    RunControl& control = environment.control;
    const std::uint64_t doneBefore = control.entryBytesDone.load();
    const std::uint64_t content = ContentBytes(job);
    DeepOptions options = DeepOptionsOf(environment);
    CandidateOutcome outcome;
    {
        StageTimer timer(StatisticsFor(environment.statistics, deep->label).seconds);
        try {
            std::vector<DeepJob> jobs = FindJobs(job, environment.scratch.unzip, options);
            outcome = BuildCandidate(job, environment, *deep, jobs, options);
        } catch (const std::bad_alloc&) {
            outcome.end = CandidateEnd::OutOfMemory;
        }
    }
    // One pass over the archive's content, whatever was worked on.
    const std::uint64_t counted = control.entryBytesDone.load() - doneBefore;
    if (counted < content)
        control.entryBytesDone += content - counted;
    if (environment.host.StopSeen())
        return ArchiveOutcome::Abandoned;
    // Ended by the time limit: the entries done before it still count.
    if (PastDeadline(options))
        NoteTimeOut(job, environment, deep->label,
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        options.streams.deadline->clock->Spent()));
    if (!outcome.Built())
        LeaveOut(job, environment, *deep,
                 Shown(outcome.end == CandidateEnd::OutOfMemory ? IDS_REASON_OUT_OF_MEMORY
                                                                : IDS_REASON_UNREADABLE));
    return ArchiveOutcome::Done;
}

bool SameNewContent(std::string_view original, std::string_view written,
                    const DeepOptions& options) {
    const DeepKind kind = DeepKindOf(original);
    return kind != DeepKind::None && SameDeepContent(kind, original, written, options);
}

std::string DeepReport(const ArchiveJob& job) {
    std::string report;
    for (const auto& [why, count] : job.vouched) {
        char line[1536];
        std::snprintf(line, sizeof line, ShownText(IDS_VOUCHED_ENTRIES).data(),
                      VouchReasonText(why.first, why.second).c_str(), static_cast<unsigned>(count));
        report += "\n    " + std::string(line);
    }
    char line[256];
    std::snprintf(line, sizeof line, ShownText(IDS_DEEP_SAVED).data(),
                  FormatThousands(job.deepSaved).c_str());
    report += "\n    " + std::string(line);
    return report;
}

} // namespace tarvex
