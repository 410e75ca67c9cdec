#include "deflate/match_finder.h"

#include "deflate/deflate_tables.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tarvex {

namespace {

constexpr std::size_t MinMatch = 3;
constexpr std::size_t MaxMatch = 258;
constexpr unsigned MaxHashBits = 16;
// Node slots: at most twice the window, so that a string exactly one window
// back is still in its slot when the new one is added.
constexpr std::size_t MaxNodes = 2 * deflate::WindowSize;
constexpr std::uint32_t None = 0xffffffffu;
// Matches a table may hold beyond its budget before it keeps only the
// longest few of each position.
constexpr std::size_t BudgetSlack = 1u << 16;
constexpr std::size_t OverBudgetKept = 4;

// How many bytes from `limit` on both strings share, up to `max`; `done`
// already known equal.
inline std::size_t CommonLength(const unsigned char* a, const unsigned char* b, std::size_t done,
                                std::size_t max) {
    std::size_t n = done;
    while (n + 8 <= max) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y)
            return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
        n += 8;
    }
    while (n < max && a[n] == b[n])
        ++n;
    return n;
}

inline std::uint32_t Hash3(const unsigned char* p, unsigned bits) {
    const std::uint32_t v =
        std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    return (v * 0x9E3779B1u) >> (32 - bits);
}

// The trees of one range. Positions are kept relative to the range's
// history start, so that they fit 32 bits. A short range gets tables of its
// own size: filling the largest ones would take longer than its search.
class BinaryTrees {
  public:
    explicit BinaryTrees(std::size_t length) {
        std::size_t nodes = 256;
        unsigned bits = 8;
        while (nodes < std::min(length, MaxNodes)) {
            nodes *= 2;
            bits = std::min(bits + 1, MaxHashBits);
        }
        hashBits_ = bits;
        nodeMask_ = nodes - 1;
        heads_ = std::make_unique<std::uint32_t[]>(std::size_t{1} << bits);
        left_ = std::make_unique<std::uint32_t[]>(nodes);
        right_ = std::make_unique<std::uint32_t[]>(nodes);
        std::fill_n(heads_.get(), std::size_t{1} << bits, None);
    }

    // Adds the string at `pos` (`lookahead` bytes of it, at least 3) and
    // appends its matches to `out`; gives the longest length.
    std::size_t Insert(const unsigned char* base, std::uint32_t pos, std::size_t lookahead,
                       unsigned depth, std::vector<LzMatch>& out) {
        const unsigned char* const here = base + pos;
        std::uint32_t& head = heads_[Hash3(here, hashBits_)];
        std::uint32_t cur = head;
        head = pos;
        std::uint32_t* leftSlot = &left_[pos & nodeMask_];   // strings below the new one
        std::uint32_t* rightSlot = &right_[pos & nodeMask_]; // strings above it
        std::size_t leftLength = 0;
        std::size_t rightLength = 0;
        std::size_t best = MinMatch - 1;
        for (unsigned steps = depth;; --steps) {
            if (cur == None || pos - cur > deflate::WindowSize || steps == 0) {
                *leftSlot = None;
                *rightSlot = None;
                return best;
            }
            const unsigned char* const there = base + cur;
            const std::size_t length =
                CommonLength(here, there, std::min(leftLength, rightLength), lookahead);
            if (length > best) {
                best = length;
                out.push_back({static_cast<std::uint16_t>(length),
                               static_cast<std::uint16_t>(pos - cur - 1)});
            }
            if (length >= lookahead) {
                // The old string matches the new one as far as it is looked
                // at: the new one takes its place and its subtrees.
                *leftSlot = left_[cur & nodeMask_];
                *rightSlot = right_[cur & nodeMask_];
                return best;
            }
            if (there[length] < here[length]) {
                *leftSlot = cur;
                leftSlot = &right_[cur & nodeMask_];
                cur = *leftSlot;
                leftLength = length;
            } else {
                *rightSlot = cur;
                rightSlot = &left_[cur & nodeMask_];
                cur = *rightSlot;
                rightLength = length;
            }
        }
    }

  private:
    unsigned hashBits_ = MaxHashBits;
    std::size_t nodeMask_ = MaxNodes - 1;
    std::unique_ptr<std::uint32_t[]> heads_;
    std::unique_ptr<std::uint32_t[]> left_;
    std::unique_ptr<std::uint32_t[]> right_;
};

} // namespace

MatchTable::MatchTable(const unsigned char* data, std::size_t historyStart, std::size_t start,
                       std::size_t end, const MatchFinderOptions& options)
    : start_(start), end_(end), first_(end - start + 1, 0) {
    historyStart = std::max(historyStart, start > deflate::WindowSize ? start - deflate::WindowSize
                                                                      : std::size_t{0});
    const unsigned char* const base = data + historyStart;
    const unsigned depth = std::max(1u, options.depth);
    BinaryTrees trees(end - historyStart);
    std::vector<LzMatch> unused;
    for (std::size_t p = historyStart; p < start && end - p >= MinMatch; ++p) {
        trees.Insert(base, static_cast<std::uint32_t>(p - historyStart),
                     std::min(MaxMatch, end - p), depth, unused);
        unused.clear();
    }
    matches_.reserve((end - start) * 2);
    std::size_t quiet = 0; // positions left inside a long match
    for (std::size_t p = start; p < end; ++p) {
        first_[p - start] = static_cast<std::uint32_t>(matches_.size());
        const std::size_t lookahead = std::min(MaxMatch, end - p);
        if (lookahead < MinMatch)
            continue;
        const std::size_t before = matches_.size();
        const std::size_t longest = trees.Insert(base, static_cast<std::uint32_t>(p - historyStart),
                                                 lookahead, depth, matches_);
        const bool overBudget =
            matches_.size() > options.budgetPerPosition * (p - start + 1) + BudgetSlack;
        const std::size_t keep = quiet > 0 ? 1 : overBudget ? OverBudgetKept : MaxMatch;
        if (matches_.size() > before + keep) {
            // Inside a long match only the longest is kept, and past the
            // budget the longest few: a shorter length then takes the
            // distance of the next longer match, which reaches it too.
            matches_.erase(matches_.begin() + static_cast<std::ptrdiff_t>(before),
                           matches_.end() - static_cast<std::ptrdiff_t>(keep));
        }
        if (quiet > 0)
            --quiet;
        else if (longest >= options.skipAfter)
            quiet = longest - 1;
    }
    first_[end - start] = static_cast<std::uint32_t>(matches_.size());
}

} // namespace tarvex
