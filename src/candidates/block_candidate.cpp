/*
 * Builds a candidate zip from an extracted folder. Each regular file is matched by name to Deflate
 * entries in source archives, and the smallest of three forms is kept: a block chain rebuilt from
 * those entries' blocks, an existing stream, or the file stored. Files are read and chosen in
 * batches bounded by BatchBudget bytes, with the largest first and spread across threads. Each
 * batch is then written in folder order and its buffers are freed. Files not handled here go to
 * the writer's AddFile, left to zlib. BuildBlockCandidate turns the result, a stop, a passed
 * deadline or an allocation failure into a CandidateOutcome.
 */
#include "candidates/block_candidate.h"

#include "candidates/packer_stage.h"
#include "deflate/block_chain.h"
#include "deflate/stream_check.h"
#include "foundation/fd_io.h"
#include "foundation/parallel_for.h"
#include "foundation/unique_fd.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

#include <algorithm>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <zlib.h>

namespace tarvex {

namespace {

// The bytes one batch of files may hold, across all threads.
constexpr std::uint64_t BatchBudget = 128u << 20;

// A source archive, either lent or opened here, with its entries indexed by name for lookup in
// ChooseForFile.
struct OpenSource {
    std::optional<ZipReader> opened; // unless a reader was lent
    const ZipReader* reader = nullptr;
    std::unordered_map<std::string, const EntryHeader*> byName; // first entry of each name
};

// One file on its way into the candidate.
struct FileJob {
    std::string path;
    std::string name;
    bool regular = false;
    std::uint64_t size = 0;
    bool ok = false;
    std::uint16_t method = MethodStored;
    std::uint32_t crc = 0;
    std::string data; // the content, then what goes into the archive
    std::uint64_t saved = 0;
    bool bounded = false; // a stream took part only as a whole
    bool counted = false; // its bytes are in BlockCandidateOptions::bytesDone
};

// The entry's stored bytes, when it holds exactly this file.
std::optional<std::string> RawEntryData(const ZipReader& reader, const EntryHeader& entry,
                                        std::uint64_t size, std::uint32_t crc) {
    // Only an entry whose size and CRC match the file, that is not encrypted and whose compressed
    // size is at most 2 GiB is read, which bounds the string allocated below.
    if (entry.uncompressedSize != size || entry.crc32 != crc ||
        (entry.flags & FlagEncrypted) != 0 || entry.compressedSize > (std::uint64_t{1} << 31))
        return std::nullopt;
    const auto offset = reader.DataOffset(entry);
    if (!offset)
        return std::nullopt;
    std::string raw(static_cast<std::size_t>(entry.compressedSize), '\0');
    if (!reader.ReadAt(raw.data(), raw.size(), *offset))
        return std::nullopt;
    return raw;
}

// Adds a regular file's bytes to the candidate's progress, once.
void CountDone(const BlockCandidateOptions& options, FileJob& job) {
    if (options.bytesDone == nullptr || !job.regular || job.counted)
        return;
    job.counted = true;
    // Relaxed order is enough for a progress count that nothing else synchronises on.
    options.bytesDone->fetch_add(job.size, std::memory_order_relaxed);
}

// Waits first while paused; a stop ends the wait.
bool StopRequested(const BlockCandidateOptions& options) {
    if (options.pause != nullptr)
        options.pause->WaitWhilePaused(options.stopRequested, options.endNow);
    // The deadline counts here but not in Stopped; BuildBlockCandidate uses that difference to
    // tell Ended from TimedOut.
    return (options.stopRequested != nullptr && options.stopRequested->load()) ||
           (options.endNow != nullptr && options.endNow->load()) ||
           (options.deadline && options.deadline->Passed());
}

// A stop, not the deadline.
bool Stopped(const BlockCandidateOptions& options) {
    return (options.stopRequested != nullptr && options.stopRequested->load()) ||
           (options.endNow != nullptr && options.endNow->load());
}

// Fills job.method / job.data with the smallest form of the file: a chain
// of blocks, or the smallest stream a source holds, or the file stored.
// Streams beyond the options' blocks take part as a whole only; a stop
// leaves the file as it was.
void ChooseForFile(const std::vector<OpenSource>& sources, const BlockCandidateOptions& options,
                   FileJob& job) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(job.data.data());
    // crc32_z(0, nullptr, 0) gives zlib's initial CRC value. The CRC both selects matching entries
    // and is written with the file.
    job.crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes, job.data.size()));
    std::vector<std::string> streams;  // every stream that holds the file
    std::vector<ParsedDeflate> parsed; // the blocks of those the chain weighs
    std::vector<std::size_t> parsedStreams;
    // One budget of parsed blocks is shared across all sources; each parse gets what earlier ones
    // left.
    std::size_t blocksLeft = options.maxChainBlocks;
    for (const OpenSource& source : sources) {
        if (StopRequested(options))
            return;
        const auto hit = source.byName.find(job.name);
        if (!source.reader || hit == source.byName.end() || hit->second->method != MethodDeflate)
            continue;
        auto raw = RawEntryData(*source.reader, *hit->second, job.size, job.crc);
        if (!raw)
            continue;
        auto blocks = ParseDeflate(*raw, job.data.size(), blocksLeft);
        // A stream that parses within the budget and reproduces the file gives its blocks to the
        // chain; its output copy is dropped to save memory.
        if (blocks && blocks->output == job.data) {
            blocks->output.clear(); // the chain needs the blocks only
            blocksLeft -= blocks->blocks.size();
            parsedStreams.push_back(streams.size());
            parsed.push_back(std::move(*blocks));
        } else if (blocks || !InflatesTo(*raw, bytes, job.data.size())) {
            continue;
        } else {
            job.bounded = true;
        }
        streams.push_back(std::move(*raw));
    }
    // best ends as the smallest stream, or streams.size() when no stream holds the file; then
    // bestSize falls back to the file size, so the chain must also beat storing.
    std::size_t best = streams.size();
    for (std::size_t s = 0; s < streams.size(); ++s)
        if (best == streams.size() || streams[s].size() < streams[best].size())
            best = s;
    const std::uint64_t bestSize = best < streams.size() ? streams[best].size() : job.size;
    std::vector<ChainSource> chainSources;
    for (std::size_t p = 0; p < parsed.size(); ++p)
        chainSources.push_back({streams[parsedStreams[p]], &parsed[p]});
    std::string chain = BuildBlockChain(chainSources, job.data, nullptr,
                                        [&options] { return StopRequested(options); });
    // A stop during the chain build returns with job.ok false, so nothing chosen here is written.
    if (StopRequested(options))
        return;
    job.ok = true;
    // The chain is inflated once more before use. saved is measured against the best previous
    // form; for example, a best stream of 1000 bytes and a chain of 900 gives 100.
    if (!chain.empty() && chain.size() < bestSize && InflatesTo(chain, bytes, job.data.size())) {
        job.saved = bestSize - chain.size();
        job.method = MethodDeflate;
        job.data = std::move(chain);
    } else if (best < streams.size() && streams[best].size() < job.size) {
        job.method = MethodDeflate;
        job.data = std::move(streams[best]);
    }
}

void ProcessBatch(const std::vector<OpenSource>& sources, const BlockCandidateOptions& options,
                  std::vector<FileJob>& jobs, std::size_t first, std::size_t last,
                  unsigned threads) {
    std::vector<std::size_t> order;
    // Files over maxFileSize or that fail to read keep ok false and are later handed to AddFile.
    for (std::size_t i = first; i < last; ++i)
        if (jobs[i].regular && jobs[i].size <= options.maxFileSize &&
            ReadWholeFile(jobs[i].path, jobs[i].size, jobs[i].data))
            order.push_back(i);
    // Largest first, so long jobs start early across threads; the stable sort keeps folder order
    // among equal sizes.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return jobs[a].size > jobs[b].size; });
    ParallelFor(
        order.size(), threads,
        [&](std::size_t t) {
            FileJob& job = jobs[order[t]];
            ChooseForFile(sources, options, job);
            CountDone(options, job);
        },
        [&] { return !StopRequested(options); });
}

std::vector<OpenSource> OpenSources(const std::vector<BlockSource>& sources) {
    std::vector<OpenSource> opened(sources.size());
    for (std::size_t s = 0; s < sources.size(); ++s) {
        opened[s].reader = sources[s].reader;
        // A lent reader is used as is. Otherwise the archive is opened here; if that fails the
        // reader stays null and ChooseForFile skips the source.
        if (opened[s].reader == nullptr) {
            opened[s].opened = ZipReader::Open(sources[s].archivePath);
            if (opened[s].opened)
                opened[s].reader = &*opened[s].opened;
        }
        if (opened[s].reader == nullptr || sources[s].entries == nullptr)
            continue;
        for (const EntryHeader& entry : *sources[s].entries)
            if (!entry.IsDirectory())
                opened[s].byName.emplace(entry.NameText(), &entry);
    }
    return opened;
}

} // namespace

namespace {

bool BuildCandidate(const std::vector<BlockSource>& sources, const std::string& candidatePath,
                    const std::string& extractionFolder, const BlockCandidateOptions& options,
                    BlockCandidateTally* tally) {
    const std::vector<OpenSource> opened = OpenSources(sources);
    std::vector<FileJob> jobs;
    for (FolderItem& item : ListFolderItems(extractionFolder)) {
        FileJob job;
        struct stat info {};
        // lstat does not follow links, so symlinks and other non-regular items keep regular false
        // and go to AddFile.
        if (lstat(item.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            job.regular = true;
            job.size = static_cast<std::uint64_t>(info.st_size);
        }
        job.path = std::move(item.path);
        job.name = std::move(item.name);
        jobs.push_back(std::move(job));
    }
    const unsigned threads = ThreadsOrEveryProcessor(options.threads);
    ZipWriter writer;
    if (!writer.Create(candidatePath))
        return false;
    writer.StopWhen([&options] { return StopRequested(options); }); // the files left to zlib
    bool ok = true;
    for (std::size_t first = 0; first < jobs.size() && ok;) {
        // Non-regular items weigh nothing, so a batch is limited only by the sizes of regular
        // files.
        const std::size_t last = BatchEnd(jobs, first, BatchBudget, [](const FileJob& job) {
            return job.regular ? job.size : std::uint64_t{0};
        });
        ProcessBatch(opened, options, jobs, first, last, threads);
        // A stop during the batch ends the loop before any of its files are written.
        ok = !StopRequested(options);
        for (std::size_t i = first; i < last && ok; ++i) {
            FileJob& job = jobs[i];
            // Files not processed here are counted too, so progress covers every regular file;
            // CountDone adds each one only once.
            CountDone(options, job); // the files left to zlib
            if (job.ok) {
                ok =
                    writer.AddPrepared(job.path, job.name, job.method, job.crc, job.size, job.data);
                if (tally != nullptr && job.saved > 0) {
                    tally->filesImproved += 1;
                    tally->bytesSaved += job.saved;
                }
                if (tally != nullptr && job.bounded)
                    tally->filesBounded += 1;
            } else {
                ok = writer.AddFile(job.path, job.name); // folders, and files left to zlib
            }
            // Swapping with an empty string releases the buffer's capacity, keeping memory near
            // the batch budget.
            std::string().swap(job.data);
        }
        first = last;
    }
    // Close runs even after a failure, so the writer is always finished.
    return writer.Close() && ok;
}

} // namespace

CandidateOutcome BuildBlockCandidate(const std::vector<BlockSource>& sources,
                                     const std::string& candidatePath,
                                     const std::string& extractionFolder,
                                     const BlockCandidateOptions& options,
                                     BlockCandidateTally* tally) {
    CandidateOutcome outcome;
    const auto start = RunningNow(options.pause);
    const WorkClock::Charge charge(ClockOf(options.deadline));
    try {
        // Stopped is checked first, so a stop wins over a passed deadline. A failure with neither
        // leaves outcome.end at its default.
        if (BuildCandidate(sources, candidatePath, extractionFolder, options, tally))
            outcome.end = CandidateEnd::Built;
        else if (Stopped(options))
            outcome.end = CandidateEnd::Ended;
        else if (StopRequested(options))
            outcome.end = CandidateEnd::TimedOut;
    } catch (const std::bad_alloc&) {
        // Only allocation failure is caught; other exceptions leave this function.
        outcome.end = CandidateEnd::OutOfMemory;
    }
    // The processor time the limit counts; without one, the time it took.
    outcome.runningTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        options.deadline ? options.deadline->clock->Spent() : RunningNow(options.pause) - start);
    outcome.packed = outcome.Built();
    return outcome;
}

} // namespace tarvex
