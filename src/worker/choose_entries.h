// The per-file choice: for every file entry of the archive, the smallest
// stored form among the archive's own entry, the internal candidate's and
// each external packer's. On equal sizes the earlier of them wins, in that
// order.
#pragma once

#include "archive/assemble_archive.h"
#include "archive/entry_header.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// Entry-name order: ASCII letters folded, every other byte unsigned.
int CompareEntryNames(std::string_view a, std::string_view b);
std::string FoldEntryName(std::string_view name);

// The log mark of external packer `number` (from 1): " 001".
std::string PackerMark(std::size_t number);

struct Candidate {
    std::string mark;        // " ORG", " INT", " 001" ...
    std::string archivePath; // the archive that holds its entries
    const EntryList* entries = nullptr;
};

struct CandidateTally {
    std::uint64_t entriesWon = 0;
    std::int64_t bytesSaved = 0; // against the archive's own entries
};

struct ChoiceResult {
    bool ok = false;
    std::string failure;                 // the log message when !ok
    std::vector<ChosenEntry> chosen;     // sorted by entry name, or in the archive's order
    std::string report;                  // the per-entry report of the log
    std::vector<CandidateTally> tallies; // one per candidate, own entry first
};

struct ChoiceOptions {
    // The archive's own entry order instead of sorting by name.
    bool keepOrder = false;
    // Names (as text) whose own entry is taken whatever the candidates hold.
    std::vector<std::string> keptAsTheyAre;
};

// `candidates[0]` is the archive itself; the others follow in tie order.
ChoiceResult ChooseEntries(const std::vector<Candidate>& candidates,
                           const ChoiceOptions& options = {});

} // namespace tarvex
