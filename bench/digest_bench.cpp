// The deep mode's search for digests, timed in CPU seconds:
//   digest_bench hash FILE         the four digests of FILE in one pass
//                                  (prints them in hex, then the seconds)
//   digest_bench search FILE KEYS  FILE searched once for KEYS random keys
//   digest_bench rule ARCHIVE      the whole rule over a ZIP archive's entries
//                                  (each entry read and inflated as the deep
//                                  mode reads a nested archive)
#include "deep/content_digests.h"
#include "deep/deep_kind.h"
#include "deep/digest_search.h"
#include "deep/named_entries.h"
#include "zip/entry_reader.h"
#include "zip/zip_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

int main(int argc, char** argv) {
    using namespace tarvex;
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    if (mode == "hash") {
        const std::string content = ReadAll(argv[2]);
        const double start = CpuSeconds();
        ContentDigests digests;
        for (std::size_t at = 0; at < content.size(); at += 1 << 20)
            digests.Add(std::string_view(content).substr(at, 1 << 20));
        digests.Finish();
        const double seconds = CpuSeconds() - start;
        for (const DigestAlgorithm algorithm : DigestAlgorithms)
            std::printf("%s\n", LowerHex(digests.Digest(algorithm)).c_str());
        std::printf("%.3f\n", seconds);
        return 0;
    }
    if (mode == "search" && argc >= 4) {
        const std::string content = ReadAll(argv[2]);
        const long keys = std::atol(argv[3]);
        std::mt19937_64 random(1);
        DigestSearch search;
        for (long k = 0; k < keys; ++k) {
            std::string key(DigestKeySize, '\0');
            for (char& c : key)
                c = static_cast<char>(random());
            search.Add(key, static_cast<std::size_t>(k));
        }
        // One key that is in the content: the search must find it.
        search.Add(content.substr(content.size() / 2, DigestKeySize), 0);
        const double start = CpuSeconds();
        search.Prepare();
        std::size_t found = 0;
        DigestSearch::Scan scan(search, [&found](std::size_t) { ++found; });
        for (std::size_t at = 0; at < content.size(); at += 1 << 20)
            scan.Feed(std::string_view(content).substr(at, 1 << 20));
        const double seconds = CpuSeconds() - start;
        std::printf("found %zu\n%.3f\n", found, seconds);
        return found >= 1 ? 0 : 1;
    }
    if (mode == "rule") {
        const auto reader = ZipReader::Open(argv[2]);
        if (!reader)
            return 1;
        const double start = CpuSeconds();
        // As a nested archive is searched: only entries whose first bytes
        // are of a kind the deep mode changes are hashed.
        const auto mayChange = [&](const EntryHeader& entry) {
            EntryStream stream(*reader, entry);
            unsigned char prefix[64];
            const auto got =
                entry.IsDirectory() ? std::nullopt : stream.Read(prefix, sizeof prefix);
            return got && DeepKindOf(std::string_view(reinterpret_cast<const char*>(prefix),
                                                      *got)) != DeepKind::None;
        };
        const NamedEntries named = FindNamedEntries(
            reader->Entries(), mayChange,
            [&](const EntryHeader& entry, const std::function<bool(std::string_view)>& piece) {
                return ReadEntryData(
                    *reader, entry, [&](const unsigned char* data, std::size_t size) {
                        return piece(std::string_view(reinterpret_cast<const char*>(data), size));
                    });
            },
            nullptr);
        const double seconds = CpuSeconds() - start;
        std::printf("named %zu all %d\n%.3f\n", named.names.size(), static_cast<int>(named.all),
                    seconds);
        return 0;
    }
    return 2;
}
