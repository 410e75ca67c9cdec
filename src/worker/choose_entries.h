// The per-file choice: for every file entry of the archive, the smallest
// stored form among the archive's own entry and the candidates'. On equal
// sizes the earlier of them wins: they come in tie order (CandidateKind,
// see CollectCandidates). A candidate's entry stands for the archive's own only when it holds
// the same content by its header (CRC-32 and size) and a form that can be
// read back (stored or Deflate, not encrypted); the others are passed over
// and named in the report. A candidate of new content (the deep mode's)
// holds other bytes for some entries: it takes part only for the entries it
// holds, its CRC-32 and sizes are its own (the final test checks its content
// by its kind), and a stored entry of the archive takes only a stored one.
#pragma once

#include "zip/assemble_archive.h"
#include "zip/entry_header.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// Entry-name order: ASCII letters folded, every other byte unsigned. Only
// for sorting: entries are matched by their exact name.
int CompareEntryNames(std::string_view a, std::string_view b);
std::string FoldEntryName(std::string_view name);

// One candidate archive as the choice sees it (see CandidateArchive).
struct Candidate {
    std::string label;       // "ORG", "INT", "001" ...
    std::string archivePath; // the archive that holds its entries
    const EntryList* entries = nullptr;
    // Its entries hold new content that stands for the original's (see above).
    bool newContent = false;
    // With new content: per entry name, what the report says after the mark
    // ("PNG" for "DEP PNG").
    const std::map<std::string, std::string>* notes = nullptr;
};

struct CandidateTally {
    std::uint64_t entriesWon = 0;
    std::int64_t bytesSaved = 0; // against the archive's own entries
};

// A candidate's entry found wrong after it was chosen once.
struct Refusal {
    std::size_t candidate = 0; // its place in the candidates
    std::size_t entry = 0;     // the own entry's place in the archive
    std::string reason;        // for the report
};

struct ChoiceOptions {
    // The archive's own entry order instead of sorting by name.
    bool keepOrder = false;
    std::vector<Refusal> refused;
    // Names (as text) whose own entry is taken whatever the candidates hold.
    std::vector<std::string> keptAsTheyAre;
    // Names (as text) of stored entries that only a stored entry may stand
    // for (a stored archive inside the archive: its loaders may map it).
    std::vector<std::string> keptStored;
};

struct ChoiceResult {
    bool ok = false;
    std::string failure;                 // the log message when !ok
    std::vector<ChosenEntry> chosen;     // sorted by entry name, or in the archive's order
    std::string report;                  // the per-entry report of the log
    std::vector<CandidateTally> tallies; // one per candidate, own entry first
};

// The name of the first file entry of `own` that `candidate` does not hold
// under the same name; nothing when it holds them all.
std::optional<std::string> FirstMissingFile(const EntryList& own, const EntryList& candidate);

// `candidates[0]` is the archive itself; the others follow in tie order.
// Every candidate but those of new content holds every file entry.
ChoiceResult ChooseEntries(const std::vector<Candidate>& candidates,
                           const ChoiceOptions& options = {});

} // namespace tarvex
