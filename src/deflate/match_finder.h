// Every useful match of every position of a range, found once and kept, so
// that each round of an optimal parse reads them instead of searching again.
//
// The search walks a binary tree of the window's strings per 3-byte hash, as
// ordered by their bytes, the newest at the root. Every string on the path
// the new string takes through its tree is compared with it, and each of
// them that matches longer than all before it is recorded: one match per
// length, each the nearest of its length, lengths ascending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvex {

struct LzMatch {
    std::uint16_t length = 0;   // 3 to 258
    std::uint16_t distance = 0; // 1 to 32768, kept as distance - 1
};

struct MatchFinderOptions {
    // Strings of the tree compared per position, at most: more finds a few
    // more far matches, in more time.
    unsigned depth = 300;
    // After a match this long the next positions inside it keep only their
    // longest match: a parse takes the long match there, or one of those
    // whole, and pricing every shorter length of them would take most of its
    // time on long runs.
    unsigned skipAfter = 258;
    // Matches the table may hold per position on average: past it, a
    // position keeps only its longest few (a shorter length then takes the
    // distance of a longer match), so that memory stays bounded on any
    // input. The bench corpora hold 1.5 per position, no 1 MiB piece more
    // than 3.2.
    std::size_t budgetPerPosition = 16;
};

// The matches of the positions [start, end) of `data`. The bytes from
// `historyStart` to `start` are history matches may reach into; no match
// runs past `end`.
class MatchTable {
  public:
    MatchTable(const unsigned char* data, std::size_t historyStart, std::size_t start,
               std::size_t end, const MatchFinderOptions& options = {});

    std::size_t Start() const { return start_; }
    std::size_t End() const { return end_; }
    // The matches at `position`, lengths ascending; distances stored minus one.
    std::span<const LzMatch> At(std::size_t position) const {
        const std::size_t i = position - start_;
        return {matches_.data() + first_[i], matches_.data() + first_[i + 1]};
    }
    std::size_t Count() const { return matches_.size(); }

  private:
    std::size_t start_;
    std::size_t end_;
    std::vector<std::uint32_t> first_; // per position, the index of its first match
    std::vector<LzMatch> matches_;
};

} // namespace tarvex
