#include "deflate/length_limited_code.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarvex {

namespace {

constexpr std::size_t MaxSymbols = 288;
constexpr int MaxLimit = 15;
// A list holds the leaves and the packages of the list below: at most twice
// the leaves.
constexpr std::size_t MaxItems = 2 * MaxSymbols;

// Huffman's code for the `n` (at least 2) weights of `sorted`, ascending,
// without a limit: the depth of each leaf into `depth`; gives the deepest.
int HuffmanDepths(const std::uint64_t* sorted, std::size_t n, std::uint8_t* depth) {
    std::array<std::uint64_t, MaxItems> weight;
    std::array<std::uint16_t, MaxItems> parent;
    std::array<std::uint8_t, MaxItems> nodeDepth;
    std::copy(sorted, sorted + n, weight.begin());
    std::size_t leaf = 0;
    std::size_t inner = n; // the next inner node to join; those made are [n, made)
    for (std::size_t made = n; made < 2 * n - 1; ++made) {
        std::size_t pick[2];
        for (std::size_t& p : pick)
            p = leaf < n && (inner == made || weight[leaf] <= weight[inner]) ? leaf++ : inner++;
        weight[made] = weight[pick[0]] + weight[pick[1]];
        parent[pick[0]] = parent[pick[1]] = static_cast<std::uint16_t>(made);
    }
    nodeDepth[2 * n - 2] = 0;
    int deepest = 0;
    for (std::size_t k = 2 * n - 2; k-- > 0;) {
        nodeDepth[k] = static_cast<std::uint8_t>(
            std::min(nodeDepth[parent[k]] + 1, 255)); // deeper than any limit anyway
        if (k < n) {
            depth[k] = nodeDepth[k];
            deepest = std::max(deepest, int{nodeDepth[k]});
        }
    }
    return deepest;
}

} // namespace

bool LengthLimitedLengths(std::span<const std::size_t> counts, int maxBits,
                          std::span<std::uint8_t> lengths) {
    if (lengths.size() < counts.size() || counts.size() > MaxSymbols || maxBits < 1 ||
        maxBits > MaxLimit)
        return false;
    // The symbols that occur, by count ascending (ties by symbol).
    std::array<std::uint16_t, MaxSymbols> order{};
    std::size_t n = 0;
    for (std::size_t s = 0; s < counts.size(); ++s)
        if (counts[s] != 0)
            order[n++] = static_cast<std::uint16_t>(s);
    if (n > (std::size_t{1} << maxBits))
        return false;
    std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
    if (n == 0)
        return true;
    if (n == 1) {
        lengths[order[0]] = 1;
        return true;
    }
    // By count, ties by symbol: a key of both, each key unique.
    std::array<std::uint64_t, MaxSymbols> keys;
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = std::uint64_t{counts[order[i]]} << 9 | order[i];
    std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
    std::array<std::uint64_t, MaxSymbols> sorted;
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = static_cast<std::uint16_t>(keys[i] & 511);
        sorted[i] = counts[order[i]];
    }
    // Huffman's code is the cheapest of all; where it fits the limit it is
    // the answer.
    std::array<std::uint8_t, MaxSymbols> depth;
    if (HuffmanDepths(sorted.data(), n, depth.data()) <= maxBits) {
        for (std::size_t i = 0; i < n; ++i)
            lengths[order[i]] = depth[i];
        return true;
    }

    // Lists from the deepest (level maxBits - 1) up to the top (level 0):
    // each is the leaves merged with the pairs of the list below, cheapest
    // first. Only which items are leaves is kept per level; the weights of
    // the list below are enough to make the next.
    std::array<std::array<bool, MaxItems>, MaxLimit> isLeaf;
    std::array<std::size_t, MaxLimit> size{};
    std::array<std::array<std::uint64_t, MaxItems>, 2> weights;
    std::uint64_t* below = weights[0].data();
    std::uint64_t* list = weights[1].data();
    std::size_t belowSize = 0;
    for (int level = maxBits - 1; level >= 0; --level) {
        const std::size_t packages = belowSize / 2;
        std::size_t leaf = 0;
        std::size_t package = 0;
        std::size_t items = 0;
        auto& leaves = isLeaf[static_cast<std::size_t>(level)];
        while (leaf < n || package < packages) {
            const bool takeLeaf =
                package == packages ||
                (leaf < n && sorted[leaf] <= below[2 * package] + below[2 * package + 1]);
            if (takeLeaf) {
                list[items] = sorted[leaf++];
                leaves[items] = true;
            } else {
                list[items] = below[2 * package] + below[2 * package + 1];
                leaves[items] = false;
                ++package;
            }
            ++items;
        }
        size[static_cast<std::size_t>(level)] = items;
        std::swap(below, list);
        belowSize = items;
    }

    // The cheapest 2n - 2 items of the top list make the code: each leaf
    // among the first `take` items of a level adds one bit to its symbol,
    // and every package there takes two items of the level below.
    std::size_t take = 2 * n - 2;
    for (int level = 0; level < maxBits && take > 0; ++level) {
        const auto& leaves = isLeaf[static_cast<std::size_t>(level)];
        std::size_t leafCount = 0;
        const std::size_t limit = std::min(take, size[static_cast<std::size_t>(level)]);
        for (std::size_t i = 0; i < limit; ++i)
            leafCount += leaves[i] ? 1 : 0;
        for (std::size_t i = 0; i < leafCount; ++i)
            ++lengths[order[i]];
        take = 2 * (limit - leafCount);
    }
    return true;
}

} // namespace tarvex
