// A candidate: one way of packing the archive at hand (or one stream of a
// gzip or PNG file), its kind, the one order in which candidates win ties,
// how its making ended, and the record of a candidate archive.
#pragma once

#include "zip/entry_header.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace tarvex {

// The kinds in their tie order: on equal sizes the original wins, then zlib
// (INT), libdeflate (LDF), Zopfli (ZOP), the packer programs in their
// order, the chain of blocks (BLK, whose chains stand for what the others
// made) and last new content (DEP, the deep mode's).
enum class CandidateKind { Original, Zlib, Libdeflate, Zopfli, Packer, Blocks, Deep };

// The place of a candidate in the tie order: the lower wins a tie.
// `packer` counts from 1 and matters for CandidateKind::Packer only.
using TieRank = std::pair<int, std::size_t>;
TieRank TieRankOf(CandidateKind kind, std::size_t packer = 0);

// The mark of the log and the statistics: "ORG", "INT", "LDF", "ZOP", "001",
// "002" ..., "BLK", "DEP".
std::string CandidateLabel(CandidateKind kind, std::size_t packer = 0);

// How the work on one candidate ended: built (and listed), failed, ended
// for passing its time limit, ended by a stop, or out of memory.
enum class CandidateEnd { Built, Failed, TimedOut, Ended, OutOfMemory };

// What every maker of a candidate gives back.
struct CandidateOutcome {
    CandidateEnd end = CandidateEnd::Failed;
    // The running time, without the time the work was held paused; for the
    // zlib candidate the packing's alone, once it packed.
    std::chrono::milliseconds runningTime{0};
    // Of a failed candidate: the exit code of the program that failed; 0
    // when the programs succeeded but the candidate cannot be listed.
    std::uint32_t exitCode = 0;
    // Its own packing finished; what failed came after it (the final
    // command, or the listing).
    bool packed = false;

    bool Built() const { return end == CandidateEnd::Built; }
};

// One candidate archive of the archive at hand.
struct CandidateArchive {
    CandidateKind kind = CandidateKind::Original;
    std::size_t packer = 0; // from 1, of CandidateKind::Packer
    std::string label;      // CandidateLabel(kind, packer)
    std::string path;       // the archive that holds its entries
    EntryList entries;
    // Failed, passed its limits or holds nothing: it takes no part in the
    // choice. The reason (empty when there is nothing to say) is logged.
    bool leftOut = false;
    std::string leftOutReason;
    // Its entries hold new content that stands for the original's (the
    // deep mode's): it holds only the entries it changed.
    bool newContent = false;
    // With new content: by entry name, what the report says after the mark
    // ("PNG" for "DEP PNG").
    std::map<std::string, std::string> notes;

    TieRank Rank() const { return TieRankOf(kind, packer); }
};

// A record of `kind` whose archive is (or will be) `path`.
CandidateArchive MakeCandidateArchive(CandidateKind kind, std::size_t packer, std::string path);

} // namespace tarvex
