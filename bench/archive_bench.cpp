// Times the archive operations against the standard tools on the same files.
//   archive_bench time-test ARCHIVE      seconds for TestArchive
//   archive_bench time-extract ARCHIVE D seconds for ExtractArchive into D
//   archive_bench time-list ARCHIVE      seconds for ListEntries
//   archive_bench assemble ARCHIVE OUT   seconds and peak memory (KiB) for
//                                        assembling OUT from every entry
#include "zip/assemble_archive.h"
#include "zip/extract_archive.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

double Seconds(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "operation failed\n");
        std::exit(1);
    }
    return seconds;
}

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tarvex;
    if (argc < 3)
        return 2;
    const std::string command = argv[1];
    const std::string archive = argv[2];
    EntryList entries;
    if (command == "time-test") {
        std::printf("%.3f\n", Seconds([&] { return TestArchive(archive); }));
    } else if (command == "time-extract" && argc > 3) {
        std::printf("%.3f\n", Seconds([&] { return ExtractArchive(archive, argv[3], entries); }));
    } else if (command == "time-list") {
        std::printf("%.3f\n", Seconds([&] { return ListEntries(archive, entries); }));
    } else if (command == "assemble" && argc > 3) {
        if (!ListEntries(archive, entries))
            return 1;
        std::vector<ChosenEntry> chosen;
        for (std::size_t i = 0; i < entries.size(); ++i)
            chosen.push_back({&entries[i], archive, &entries[i], entries[i].NameText(), 0, i});
        AssemblyOptions options;
        options.originalPath = archive;
        const long before = PeakKiB();
        const double seconds = Seconds([&] { return AssembleArchive(argv[3], chosen, options); });
        std::printf("%.3f %ld %ld\n", seconds, before, PeakKiB());
    } else {
        return 2;
    }
    return 0;
}
