#include "worker/deep_stage.h"

#include "deep/deep_kind.h"
#include "deep/vouched_entries.h"
#include "deflate/stream_check.h"
#include "foundation/fd_io.h"
#include "foundation/format_thousands.h"
#include "foundation/path_utils.h"
#include "foundation/thread_budget.h"
#include "foundation/unique_fd.h"
#include "string_table.h"
#include "worker/stream_file_stages.h"
#include "zip/extract_archive.h"
#include "zip/zip_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <optional>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace tarvex {

namespace {

// The lists that vouch for entries (manifests, signature files, RECORD) are
// small; a larger one is not read, and FindVouchedEntries then keeps every
// entry.
constexpr std::uint64_t MaxListSize = 16u << 20;
// The content a batch of entries holds in memory at once.
constexpr std::uint64_t BatchBudget = 256u << 20;

// One file entry the deep mode works on.
struct DeepJob {
    const EntryHeader* own = nullptr;
    std::string path; // the unpacked file
    std::uint64_t size = 0;
    DeepKind kind = DeepKind::None;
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
    return options.streams.deadline &&
           RunningNow(options.streams.pause) >= *options.streams.deadline;
}

// `content` as raw Deflate by zlib at level 9, as the internal candidate
// packs; empty when zlib fails.
std::string ZlibStream(std::string_view content) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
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
        streams.made.push_back({"INT", ZlibStream(content)});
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
    std::vector<std::size_t> order;
    for (std::size_t i = first; i < last; ++i)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return jobs[a].size > jobs[b].size; });
    std::atomic<std::size_t> next{0};
    AllocationFailure allocation;
    auto work = [&] {
        allocation.Guard([&] {
            for (std::size_t t = next++; t < order.size() && !Stopped(options) &&
                                         !PastDeadline(options) && !allocation.Failed();
                 t = next++) {
                // The pause holds the work between entries too (a JPEG's
                // coding looks at nothing).
                if (options.streams.pause)
                    options.streams.pause->WaitWhilePaused(options.streams.stopRequested,
                                                           options.streams.endNow);
                DeepJob& job = jobs[order[t]];
                Deepen(job, options);
                bytesDone += job.size;
            }
        });
    };
    {
        std::vector<std::jthread> pool;
        const std::size_t wanted = std::min<std::size_t>(threads, order.size());
        HelperThreads helpers(wanted > 1 ? static_cast<unsigned>(wanted - 1) : 0);
        StartThreads(pool, helpers.Count(), [&](unsigned) { work(); });
        work();
    }
    allocation.Rethrow();
}

// The file entries the deep mode may change and whose content is of a kind
// it knows; the others are counted where something vouches for them.
std::vector<DeepJob> FindJobs(ArchiveJob& job, const std::string& unzip,
                              const DeepOptions& options) {
    const auto readList = [&unzip](const EntryHeader& entry) -> std::optional<std::string> {
        const auto path = UnpackedPath(unzip, entry);
        std::string content;
        if (!path || entry.IsDirectory() || entry.uncompressedSize > MaxListSize ||
            !ReadWholeFile(*path, entry.uncompressedSize, content))
            return std::nullopt;
        return content;
    };
    const VouchedEntries vouched = FindVouchedEntries(job.own, readList);
    std::vector<DeepJob> jobs;
    for (const EntryHeader& entry : job.own) {
        if (entry.IsDirectory())
            continue;
        const std::string name = entry.NameText();
        // A stored archive inside stays stored, whichever candidate wins it.
        if (entry.method == MethodStored && entry.uncompressedSize > 0)
            if (const auto path = UnpackedPath(unzip, entry);
                path && DeepKindOf(FilePrefix(*path, 64)) == DeepKind::Zip)
                job.deepKeptStored.push_back(name);
        if (const VouchReason reason = vouched.ReasonFor(name); reason != VouchReason::None) {
            job.vouched[reason] += 1;
            continue;
        }
        const auto& kept = job.rules.keptAsTheyAre;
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
        jobs.push_back(std::move(deepJob));
    }
    return jobs;
}

// Works on every job, batch by batch, and writes those that got smaller
// into the candidate; false on a failure to write it.
bool BuildCandidate(ArchiveJob& job, StageEnvironment& environment, std::vector<DeepJob>& jobs,
                    const DeepOptions& options) {
    const unsigned threads = ThreadsOrEveryProcessor(environment.settings.engineThreads);
    ZipWriter writer;
    if (!writer.Create(job.deepPath))
        return false;
    bool ok = true;
    std::size_t written = 0;
    for (std::size_t first = 0; first < jobs.size() && ok;) {
        const std::size_t last =
            BatchEnd(jobs, first, BatchBudget, [](const DeepJob& j) { return 2 * j.size; });
        DeepenBatch(jobs, first, last, options, threads, environment.control.entryBytesDone);
        for (std::size_t i = first; i < last && ok; ++i) {
            DeepJob& deep = jobs[i];
            if (!deep.made)
                continue;
            ok = writer.AddPrepared(deep.path, deep.own->name, deep.method, deep.crc, deep.newSize,
                                    deep.data);
            job.deepKinds[deep.own->NameText()] = std::string(DeepKindName(deep.kind));
            job.deepMarks[deep.own->NameText()] = std::string(DeepKindName(deep.kind));
            if (!deep.png.filters.empty()) {
                job.deepPng[deep.own->NameText()] = deep.png;
                // The log's mark: "PNG (TRIAL, PALETTE)", each stream's filters
                // and the reduction.
                std::string mark = " (";
                for (const std::string& filters : deep.png.filters)
                    mark += filters + ", ";
                mark += deep.png.reduction + ")";
                job.deepMarks[deep.own->NameText()] += mark;
            }
            ++written;
            std::string().swap(deep.data);
        }
        first = last;
    }
    ok = writer.Close() && ok;
    job.deepBuilt = ok && written > 0 && ListEntries(job.deepPath, job.deepList);
    return ok;
}

// The log entry of the deep work ended by the time limit: the entries done
// before it still count.
void NoteTimeOut(const ArchiveJob& job, StageEnvironment& environment,
                 std::chrono::steady_clock::time_point start) {
    const double used =
        std::chrono::duration<double>(RunningNow(&environment.control.pause) - start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", used);
    char message[256];
    std::snprintf(message, sizeof message, ShownText(IDS_ENDED_AFTER).data(), "DEP", seconds);
    environment.log.WriteEntry(ResultLog::SkipEntry(Shown(IDS_TIMED_OUT), job.path, message));
}

std::string VouchReasonText(VouchReason reason) {
    switch (reason) {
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

DeepOptions DeepOptionsOf(const StageEnvironment& environment,
                          std::chrono::steady_clock::time_point start) {
    DeepOptions options;
    options.streams = EngineOptionsOf(environment.settings, environment.control, start);
    // The entries share the threads; each content's streams take one.
    options.streams.threads = 1;
    // The stage counts its progress by entries.
    options.streams.bytesDone = nullptr;
    options.scratchFolder = environment.scratch.deepWork;
    options.png = PngOptionsOf(environment.settings);
    return options;
}

ArchiveOutcome RunDeepStage(ArchiveJob& job, StageEnvironment& environment) {
    RunControl& control = environment.control;
    const std::uint64_t doneBefore = control.entryBytesDone.load();
    std::uint64_t content = 0;
    for (const EntryHeader& entry : job.own)
        content += entry.uncompressedSize;
    const auto start = RunningNow(&control.pause);
    const DeepOptions options = DeepOptionsOf(environment, start);
    job.deepBuilt = false;
    bool built = false;
    bool outOfMemory = false;
    {
        const auto began = std::chrono::steady_clock::now();
        try {
            std::vector<DeepJob> jobs = FindJobs(job, environment.scratch.unzip, options);
            built = BuildCandidate(job, environment, jobs, options);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
        StatisticsFor(environment.statistics, "DEP").seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    // One pass over the archive's content, whatever was worked on.
    const std::uint64_t counted = control.entryBytesDone.load() - doneBefore;
    if (counted < content)
        control.entryBytesDone += content - counted;
    if (environment.host.StopSeen())
        return ArchiveOutcome::Abandoned;
    if (PastDeadline(options))
        NoteTimeOut(job, environment, start);
    if (!built || outOfMemory) {
        job.deepBuilt = false;
        NoteLeftOut(job, environment, "DEP",
                    Shown(outOfMemory ? IDS_REASON_OUT_OF_MEMORY : IDS_REASON_UNREADABLE));
    }
    return ArchiveOutcome::Done;
}

bool SameNewContent(std::string_view original, std::string_view written,
                    const DeepOptions& options) {
    const DeepKind kind = DeepKindOf(original);
    return kind != DeepKind::None && SameDeepContent(kind, original, written, options);
}

std::string DeepReport(const ArchiveJob& job) {
    std::string report;
    for (const auto& [reason, count] : job.vouched) {
        char line[512];
        std::snprintf(line, sizeof line, ShownText(IDS_VOUCHED_ENTRIES).data(),
                      VouchReasonText(reason).c_str(), static_cast<unsigned>(count));
        report += "\n    " + std::string(line);
    }
    char line[256];
    std::snprintf(line, sizeof line, ShownText(IDS_DEEP_SAVED).data(),
                  FormatThousands(job.deepSaved).c_str());
    report += "\n    " + std::string(line);
    return report;
}

} // namespace tarvex
