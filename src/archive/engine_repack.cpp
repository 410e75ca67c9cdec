/*
 * Repacks an unpacked folder into a new ZIP using an in-process deflate engine, either libdeflate
 * or Zopfli. CollectJobs lists the folder and marks which regular files are small enough to hold
 * in memory. RepackWithEngine cuts the jobs into batches by the bytes they hold, and CompressBatch
 * compresses a batch's in-memory jobs on a pool of threads. The writer then adds that batch's jobs
 * in folder order, from prepared data or by streaming. Each prepared buffer is freed right after
 * it is written, so memory stays near one batch's worth.
 */
#include "archive/engine_repack.h"

#include "archive/packer_stage.h"
#include "archive/zip_writer.h"
#include "foundation/unique_fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include <zopfli/zopfli.h>

namespace tarvex {

namespace {

// Files above this are not held in memory: the writer streams them through
// zlib instead, so memory stays bounded whatever the archive holds.
constexpr std::uint64_t InMemoryLimit = 64u << 20;
// The bytes of input one batch may hold, across all threads.
constexpr std::uint64_t BatchBudget = 256u << 20;
// Files shorter than this many bytes are stored without trying deflate.
constexpr std::uint64_t StoreBelow = 5;

// One folder item. The fields up to streamed are set by CollectJobs before any thread starts. The
// results are written only by the thread that claimed the job and are read after the pool has
// joined.
struct Job {
    std::string path;
    std::string name;
    bool regular = false;
    std::uint64_t size = 0;
    bool streamed = false; // written by the zlib streaming path
    // Results of the compression, filled by a pool thread.
    bool ok = false;
    std::uint16_t method = MethodStored;
    std::uint32_t crc = 0;
    std::string data;
};

struct LibdeflateFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

std::string Libdeflate(const unsigned char* data, std::size_t size) {
    std::unique_ptr<libdeflate_compressor, LibdeflateFree> compressor(
        libdeflate_alloc_compressor(12));
    if (!compressor)
        return {};
    // The output is sized to libdeflate's bound. A zero return leaves an empty string, which
    // Compress treats as not compressed.
    std::string out(libdeflate_deflate_compress_bound(compressor.get(), size), '\0');
    const std::size_t written =
        libdeflate_deflate_compress(compressor.get(), data, size, out.data(), out.size());
    out.resize(written);
    return out;
}

std::string Zopfli(int iterations, const unsigned char* data, std::size_t size) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    // Zero or negative iteration counts become 1.
    options.numiterations = std::max(1, iterations);
    unsigned char* out = nullptr;
    std::size_t outSize = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, data, size, &out, &outSize);
    // Frees Zopfli's buffer with std::free on either return path.
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
    return out ? std::string(reinterpret_cast<char*>(out), outSize) : std::string();
}

// Reads exactly size bytes. It fails when the file cannot be opened, is a symbolic link
// (O_NOFOLLOW), ends early, or has any byte past size.
bool ReadWhole(const std::string& path, std::uint64_t size, std::string& content) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return false;
    content.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = read(fd.Get(), content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    char extra;
    return read(fd.Get(), &extra, 1) == 0; // the file did not grow meanwhile
}

void Compress(const EngineOptions& options, Job& job) {
    std::string content;
    if (!ReadWhole(job.path, job.size, content))
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    // CRC-32 of the uncompressed content, which the ZIP header needs whichever method wins.
    job.crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes, content.size()));
    std::string packed;
    if (job.size >= StoreBelow)
        packed = EngineDeflate(options, bytes, content.size());
    // Deflate is kept only when strictly smaller: 100 bytes packing to 100 are stored as they are.
    if (!packed.empty() && packed.size() < content.size()) {
        job.method = MethodDeflate;
        job.data = std::move(packed);
    } else {
        job.method = MethodStored;
        job.data = std::move(content);
    }
    job.ok = true;
}

// Compresses jobs [first, last) on `threads` threads.
void CompressBatch(const EngineOptions& options, std::vector<Job>& jobs, std::size_t first,
                   std::size_t last, unsigned threads) {
    std::atomic<std::size_t> next{first};
    // Each thread claims the next index by an atomic increment, so each job is compressed by
    // exactly one thread. Threads stop once the claimed index reaches last.
    auto work = [&] {
        for (std::size_t i = next++; i < last; i = next++)
            if (jobs[i].regular && !jobs[i].streamed)
                Compress(options, jobs[i]);
    };
    // The calling thread is one of the threads. The jthreads join when pool leaves scope, so every
    // job in the batch is finished when this returns.
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
}

std::vector<Job> CollectJobs(const EngineOptions& options, const std::string& folder) {
    std::vector<Job> jobs;
    for (FolderItem& item : ListFolderItems(folder)) {
        Job job;
        struct stat info {};
        // lstat does not follow links, so links, folders and other non-regular items keep regular
        // false and go to writer.AddFile whole.
        if (lstat(item.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            job.regular = true;
            job.size = static_cast<std::uint64_t>(info.st_size);
            // For Zopfli the in-memory limit drops to zopfliMaxSize if that is lower, so larger
            // files are streamed through zlib instead of going through Zopfli.
            const std::uint64_t limit = options.kind == EngineKind::Zopfli
                                            ? std::min(options.zopfliMaxSize, InMemoryLimit)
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

std::string EngineDeflate(const EngineOptions& options, const unsigned char* data,
                          std::size_t size) {
    return options.kind == EngineKind::Zopfli ? Zopfli(options.zopfliIterations, data, size)
                                              : Libdeflate(data, size);
}

bool RepackWithEngine(const EngineOptions& options, const std::string& candidatePath,
                      const std::string& extractionFolder) {
    std::vector<Job> jobs = CollectJobs(options, extractionFolder);
    // 0 means one thread per hardware thread, and at least 1 when that count is unknown (reported
    // as 0).
    const unsigned threads =
        options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    ZipWriter writer;
    if (!writer.Create(candidatePath))
        return false;
    bool ok = true;
    for (std::size_t first = 0; first < jobs.size() && ok;) {
        std::size_t last = first;
        std::uint64_t held = 0;
        // The first job is always taken, so a batch is never empty. Each later job is checked by
        // its size, though only in-memory jobs add to held. With a 256 MiB budget and in-memory
        // sizes 60, 60, 60, 60 and 30 MiB, held reaches 240; 270 would exceed the budget, so the
        // fifth job starts the next batch.
        while (last < jobs.size() && (last == first || held + jobs[last].size <= BatchBudget)) {
            if (jobs[last].regular && !jobs[last].streamed)
                held += jobs[last].size;
            ++last;
        }
        CompressBatch(options, jobs, first, last, threads);
        for (std::size_t i = first; i < last && ok; ++i) {
            Job& job = jobs[i];
            if (!job.regular || job.streamed) {
                ok = writer.AddFile(job.path, job.name); // folders, and large files via zlib
            } else {
                ok = job.ok && writer.AddPrepared(job.path, job.name, job.method, job.crc, job.size,
                                                  job.data);
                // Swapping with an empty string releases the buffer's capacity, not just its
                // length.
                std::string().swap(job.data);
            }
        }
        first = last;
    }
    // Close runs even after a failure.
    return writer.Close() && ok;
}

} // namespace tarvex
