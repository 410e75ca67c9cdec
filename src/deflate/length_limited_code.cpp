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
    std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
                     [&counts](std::uint16_t a, std::uint16_t b) { return counts[a] < counts[b]; });

    // Lists from the deepest (level maxBits - 1) up to the top (level 0):
    // each is the leaves merged with the pairs of the list below, cheapest
    // first. Only which items are leaves is kept per level; the weights of
    // the list below are enough to make the next.
    std::array<std::array<bool, MaxItems>, MaxLimit> isLeaf{};
    std::array<std::size_t, MaxLimit> size{};
    std::array<std::array<std::uint64_t, MaxItems>, 2> weights{};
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
                (leaf < n && counts[order[leaf]] <= below[2 * package] + below[2 * package + 1]);
            if (takeLeaf) {
                list[items] = counts[order[leaf++]];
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
