// Where a run's time went and which candidate earned it, for --stats.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvex {

struct CandidateStatistics {
    std::string label; // "ORG", "INT", "001" ...
    std::uint64_t entriesWon = 0;
    std::int64_t bytesSaved = 0;
    double seconds = 0; // time spent building it (extraction for ORG)
};

struct RunStatistics {
    std::vector<CandidateStatistics> candidates;
    double assemblySeconds = 0; // assembly and test
    std::uint32_t archivesFailed = 0;
    std::int64_t totalSaved = 0;
    // How often each PNG filter strategy ("filters TRIAL") and reduction
    // ("reduction PALETTE") won, over the PNG files and PNG entries changed.
    std::map<std::string, std::uint64_t> pngChoices;
};

// The figures of the candidate labelled `label`, added when it is new.
CandidateStatistics& StatisticsFor(RunStatistics& statistics, const std::string& label);

} // namespace tarvex
