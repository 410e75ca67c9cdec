#include "candidates/engine_repack.h"

#include "candidates/packer_stage.h"
#include "candidates/stream_candidates.h"
#include "deflate/optimal_deflate.h"
#include "deflate/zopfli_pieces.h"
#include "foundation/fd_io.h"
#include "foundation/memory_budget.h"
#include "foundation/parallel_for.h"
#include "foundation/unique_fd.h"
#include "zip/zip_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <libdeflate.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace tarvex {

namespace {

// Files above this are not held in memory: the writer streams them through
// zlib instead, so memory stays bounded whatever the archive holds.
constexpr std::uint64_t InMemoryLimit = 64u << 20;
// The bytes of input one batch may hold, across all threads.
constexpr std::uint64_t BatchBudget = 256u << 20;
constexpr std::uint64_t StoreBelow = 5;

struct Job {
    std::string path;
    std::string name;
    bool regular = false;
    std::uint64_t size = 0;
    bool streamed = false; // written by the zlib streaming path
    // Filled while the job's batch is compressed.
    bool ok = false;
    std::uint16_t method = MethodStored;
    std::uint32_t crc = 0;
    std::string data; // the content, then what goes into the archive
    std::vector<DeflatePiece> pieces;
    bool piecewise = false; // counted piece by piece as they are compressed
};

// One unit of work for the pool: a piece of one job's Deflate stream.
struct Task {
    std::size_t job = 0;
    std::size_t piece = 0;
};

struct LibdeflateFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};
using LibdeflateCompressor = std::unique_ptr<libdeflate_compressor, LibdeflateFree>;

LibdeflateCompressor NewLibdeflateCompressor(int level) {
    return LibdeflateCompressor(libdeflate_alloc_compressor(level));
}

void CompressLibdeflate(const unsigned char* data, DeflatePiece& piece) {
    // One compressor a thread, kept: its set-up (tables of about 1 MB, made
    // and cleared) would otherwise run once for each of many tiny files.
    thread_local const LibdeflateCompressor compressor = NewLibdeflateCompressor(12);
    if (!compressor)
        return;
    const std::size_t size = piece.end - piece.start;
    piece.bytes.resize(libdeflate_deflate_compress_bound(compressor.get(), size));
    const std::size_t written = libdeflate_deflate_compress(
        compressor.get(), data + piece.start, size, piece.bytes.data(), piece.bytes.size());
    piece.bytes.resize(written);
    piece.bits = std::uint64_t{written} * 8;
}

// Pieces of our optimal parser of the size it parses at once.
std::vector<DeflatePiece> PlanOptimalPieces(std::size_t size) {
    const std::size_t pieceSize = OptimalOptions{}.pieceSize;
    std::vector<DeflatePiece> pieces;
    std::size_t start = 0;
    do {
        DeflatePiece piece;
        piece.start = start;
        piece.final = size - start <= pieceSize;
        piece.end = piece.final ? size : start + pieceSize;
        start = piece.end;
        pieces.push_back(std::move(piece));
    } while (start < size);
    return pieces;
}

void CompressOptimal(const EngineOptions& options, const unsigned char* bytes, DeflatePiece& piece,
                     const std::function<bool()>& stopped) {
    OptimalOptions optimal;
    optimal.iterations = std::max(1, options.optimalIterations);
    optimal.stopped = stopped;
    std::optional<OptimalRange> range =
        EncodeOptimalRange(optimal, bytes, 0, piece.start, piece.end, piece.final);
    if (!range)
        return; // stopped: the piece stays empty and its join fails its check
    piece.bytes = std::move(range->bytes);
    piece.bits = range->bits;
}

bool Expensive(EngineKind kind) {
    return kind == EngineKind::Zopfli || kind == EngineKind::Optimal;
}

// On packed media and the like Zopfli spends its time, slower than on text,
// for a handful of bytes: it is left out where libdeflate's fastest level
// saves too little.
bool WorthZopfli(const std::string& content, unsigned skipGain) {
    if (skipGain == 0)
        return true;
    const LibdeflateCompressor compressor = NewLibdeflateCompressor(1);
    if (!compressor)
        return true;
    const std::size_t most = content.size() - content.size() * skipGain / 1000;
    std::string out(most, '\0');
    // Zero when the output does not fit into `most` bytes.
    return libdeflate_deflate_compress(compressor.get(), content.data(), content.size(), out.data(),
                                       out.size()) != 0;
}

// Reads a job and plans its pieces; a failed read leaves it not ok.
void PrepareJob(const EngineOptions& options, Job& job, std::vector<Task>& tasks,
                std::size_t index) {
    if (!ReadWholeFile(job.path, job.size, job.data))
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(job.data.data());
    job.crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes, job.data.size()));
    job.ok = true;
    if (job.size < StoreBelow || (Expensive(options.kind) && job.size < ZopfliMinSize) ||
        (Expensive(options.kind) && !WorthZopfli(job.data, options.zopfliSkipGain)))
        return;
    job.pieces = PlanEnginePieces(options.kind, job.data.size());
    job.piecewise = true;
    for (std::size_t p = 0; p < job.pieces.size(); ++p)
        tasks.push_back({index, p});
}

// Keeps Deflate where it shrinks the file, else the content stored.
void FinishJob(Job& job) {
    if (!job.ok || job.pieces.empty())
        return;
    // An empty result leaves the file stored.
    std::string packed = JoinCheckedPieces(
        job.pieces, reinterpret_cast<const unsigned char*>(job.data.data()), job.data.size());
    job.pieces.clear();
    if (!packed.empty() && packed.size() < job.data.size()) {
        job.method = MethodDeflate;
        job.data = std::move(packed);
    }
}

void CountDone(const EngineOptions& options, std::uint64_t bytes) {
    if (options.bytesDone != nullptr)
        options.bytesDone->fetch_add(bytes, std::memory_order_relaxed);
}

// Waits first while paused; a stop ends the wait.
bool StopRequested(const EngineOptions& options) {
    if (options.pause != nullptr)
        options.pause->WaitWhilePaused(options.stopRequested, nullptr);
    return (options.stopRequested != nullptr && options.stopRequested->load()) ||
           (options.deadline && options.deadline->Passed());
}

// Compresses jobs [first, last) on `threads` threads, largest pieces first
// so that no thread is left with a big one at the end.
void CompressBatch(const EngineOptions& options, std::vector<Job>& jobs, std::size_t first,
                   std::size_t last, unsigned threads) {
    // The batch's content and output, and each thread's Zopfli tables, are
    // charged to the run's memory budget: the batch with this thread's
    // tables waited for (at most the whole budget: a batch always runs in
    // the end), each helper's only where it fits now, else fewer helpers.
    std::uint64_t held = 0;
    std::uint64_t largest = 0;
    for (std::size_t i = first; i < last; ++i)
        if (jobs[i].regular && !jobs[i].streamed) {
            held += 2 * jobs[i].size;
            largest = std::max(largest, jobs[i].size);
        }
    const std::uint64_t perThread =
        options.kind == EngineKind::Zopfli ? ZopfliThreadBytes(largest) : 0;
    MemoryReservation memory;
    if (memory.Acquire(std::min(held + perThread, MemoryBudget::Shared().Total()),
                       options.stopRequested, nullptr) == MemoryGrant::Stopped)
        return;
    if (perThread != 0) {
        unsigned granted = 1;
        while (granted < threads && memory.TryGrow(perThread))
            ++granted;
        threads = granted;
    }
    std::vector<Task> tasks;
    for (std::size_t i = first; i < last; ++i)
        if (jobs[i].regular && !jobs[i].streamed)
            PrepareJob(options, jobs[i], tasks, i);
    auto inputSize = [&jobs](const Task& task) {
        const DeflatePiece& piece = jobs[task.job].pieces[task.piece];
        return piece.end - piece.start;
    };
    std::stable_sort(tasks.begin(), tasks.end(),
                     [&](const Task& a, const Task& b) { return inputSize(a) > inputSize(b); });
    ParallelFor(
        tasks.size(), threads,
        [&](std::size_t t) {
            Job& job = jobs[tasks[t].job];
            DeflatePiece& piece = job.pieces[tasks[t].piece];
            CompressEnginePiece(options, reinterpret_cast<const unsigned char*>(job.data.data()), piece,
                          [&options] { return StopRequested(options); });
            CountDone(options, piece.end - piece.start);
        },
        [&] { return !StopRequested(options); });
    if (StopRequested(options))
        return;
    for (std::size_t i = first; i < last; ++i)
        FinishJob(jobs[i]);
}

std::vector<Job> CollectJobs(const EngineOptions& options, const std::string& folder) {
    std::vector<Job> jobs;
    for (FolderItem& item : ListFolderItems(folder)) {
        Job job;
        struct stat info {};
        if (lstat(item.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            job.regular = true;
            job.size = static_cast<std::uint64_t>(info.st_size);
            const std::uint64_t limit = options.kind == EngineKind::Zopfli
                                            ? std::min(options.zopfliMaxSize, InMemoryLimit)
                                        : options.kind == EngineKind::Optimal
                                            ? std::min(options.optimalMaxSize, InMemoryLimit)
                                            : InMemoryLimit;
            job.streamed = job.size > limit;
        }
        job.path = std::move(item.path);
        job.name = std::move(item.name);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

} // namespace

std::vector<DeflatePiece> PlanEnginePieces(EngineKind kind, std::size_t size) {
    if (kind == EngineKind::Zopfli)
        return PlanZopfliPieces(size); // Zopfli's master blocks can run side by side
    if (kind == EngineKind::Optimal)
        return PlanOptimalPieces(size);
    DeflatePiece whole; // libdeflate takes a file whole
    whole.end = size;
    whole.final = true;
    return {std::move(whole)};
}

void CompressEnginePiece(const EngineOptions& options, const unsigned char* data,
                         DeflatePiece& piece, const std::function<bool()>& stopped) {
    if (options.kind == EngineKind::Zopfli && options.zopfliBaseIterations > 0 &&
        options.zopfliBaseIterations < options.zopfliIterations) {
        // The settings' count first; the stronger run keeps, piece by piece,
        // the smaller of the two.
        const StrongerRun stronger{
            options.zopfliIterations, ClockOf(options.strongerDeadline),
            [&options] { return options.strongerDeadline && options.strongerDeadline->Passed(); }};
        CompressZopfliPiece(options.zopfliBaseIterations, data, piece, stopped, &stronger);
    } else if (options.kind == EngineKind::Zopfli)
        CompressZopfliPiece(options.zopfliIterations, data, piece, stopped);
    else if (options.kind == EngineKind::Optimal)
        CompressOptimal(options, data, piece, stopped);
    else
        CompressLibdeflate(data, piece);
}

std::string EngineDeflate(const EngineOptions& options, const unsigned char* data,
                          std::size_t size) {
    std::vector<DeflatePiece> pieces = PlanEnginePieces(options.kind, size);
    for (DeflatePiece& piece : pieces)
        CompressEnginePiece(options, data, piece);
    return JoinCheckedPieces(pieces, data, size);
}

bool RepackWithEngine(const EngineOptions& options, const std::string& candidatePath,
                      const std::string& extractionFolder) {
    const WorkClock::Charge charge(ClockOf(options.deadline));
    std::vector<Job> jobs = CollectJobs(options, extractionFolder);
    const unsigned threads = ThreadsOrEveryProcessor(options.threads);
    ZipWriter writer;
    if (!writer.Create(candidatePath))
        return false;
    writer.StopWhen([&options] { return StopRequested(options); }); // inside large files too
    bool ok = true;
    for (std::size_t first = 0; first < jobs.size() && ok;) {
        const std::size_t last = BatchEnd(jobs, first, BatchBudget, [](const Job& job) {
            return job.regular && !job.streamed ? job.size : 0;
        });
        CompressBatch(options, jobs, first, last, threads);
        if (StopRequested(options))
            ok = false;
        for (std::size_t i = first; i < last && ok; ++i) {
            Job& job = jobs[i];
            if (job.regular && !job.piecewise)
                CountDone(options, job.size); // stored, left to others, or streamed
            if (job.streamed && StopRequested(options)) {
                ok = false;
            } else if (!job.regular || job.streamed) {
                ok = writer.AddFile(job.path, job.name); // folders, and large files via zlib
            } else {
                ok = job.ok && writer.AddPrepared(job.path, job.name, job.method, job.crc, job.size,
                                                  job.data);
                std::string().swap(job.data);
            }
        }
        first = last;
    }
    return writer.Close() && ok;
}

} // namespace tarvex
