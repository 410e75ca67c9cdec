// Our optimal encoder alone against Zopfli (as the Zopfli candidate runs it:
// its master blocks, our block search) at 8 and 15 iterations and libdeflate
// level 12, on uncompressed contents (bench/optimal_contents.py). Each file
// is packed by each engine on one thread; the CPU seconds are that thread's.
// Every stream is decoded by zlib and libdeflate and compared.
//   optimal_bench LIST THREADS [ITERATIONS]
// LIST holds "kind<TAB>path" lines; prints "kind path size" and then bytes
// and CPU seconds for opt, zop8, zop15, ld12 (bytes -1: the stream failed
// its check). For trying the optimal parser's options: OPT_DEPTH and
// OPT_SKIP set its match search's depth and long-match length, OPT_ONLY
// runs it alone.
#include "deflate/optimal_deflate.h"
#include "deflate/stream_check.h"
#include "deflate/zopfli_pieces.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <libdeflate.h>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tarvex;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string Zopfli(const std::string& content, int iterations) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    std::vector<DeflatePiece> pieces = PlanZopfliPieces(content.size());
    for (DeflatePiece& piece : pieces)
        CompressZopfliPiece(iterations, bytes, piece);
    return JoinCheckedPieces(pieces, bytes, content.size());
}

std::string Libdeflate(const std::string& content) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    std::string out(libdeflate_deflate_compress_bound(compressor, content.size()), '\0');
    out.resize(libdeflate_deflate_compress(compressor, content.data(), content.size(), out.data(),
                                           out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    std::vector<std::pair<std::string, std::string>> files;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            files.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    const int threads = std::max(1, std::atoi(argv[2]));
    const int iterations = argc > 3 ? std::atoi(argv[3]) : 15;
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    std::mutex printing;
    auto work = [&] {
        for (std::size_t i; (i = next++) < files.size();) {
            const std::string content = ReadAll(files[i].second);
            std::ostringstream row;
            row << files[i].first << '\t' << files[i].second << '\t' << content.size();
            auto run = [&](auto&& engine) {
                const double before = ThreadSeconds();
                const std::string stream = engine();
                const double seconds = ThreadSeconds() - before;
                const bool ok = InflatesTo(
                    stream, reinterpret_cast<const unsigned char*>(content.data()), content.size());
                if (!ok)
                    ++failures;
                row << '\t' << (ok ? static_cast<long long>(stream.size()) : -1) << '\t' << seconds;
            };
            run([&] {
                OptimalOptions options;
                options.iterations = iterations;
                if (const char* depth = std::getenv("OPT_DEPTH"))
                    options.matches.depth = static_cast<unsigned>(std::atoi(depth));
                if (const char* skip = std::getenv("OPT_SKIP"))
                    options.matches.skipAfter = static_cast<unsigned>(std::atoi(skip));
                return OptimalDeflate(content, options).value_or(std::string());
            });
            if (std::getenv("OPT_ONLY") == nullptr) {
                run([&] { return Zopfli(content, 8); });
                run([&] { return Zopfli(content, 15); });
                run([&] { return Libdeflate(content); });
            }
            const std::lock_guard<std::mutex> lock(printing);
            std::cout << row.str() << std::endl;
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread& thread : pool)
        thread.join();
    if (failures > 0)
        std::cerr << failures << " streams failed their check\n";
    return failures > 0 ? 1 : 0;
}
