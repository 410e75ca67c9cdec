// Sums of sizes read from files: a count taken from a header may be anything,
// so every sum of them is checked instead of wrapping.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace tarvex {

// a + b; nothing when it does not fit.
std::optional<std::uint64_t> CheckedAdd(std::uint64_t a, std::uint64_t b);

// a + b, or the largest value when it does not fit: for bounds and
// progress, where "more than can be counted" is the right answer.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b);

// a * b, or the largest value when it does not fit.
std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b);

// The sum of `size(item)` over `items`, saturating.
template <typename Items, typename Size>
std::uint64_t SaturatingSum(const Items& items, Size size) {
    std::uint64_t total = 0;
    for (const auto& item : items)
        total = SaturatingAdd(total, size(item));
    return total;
}

} // namespace tarvex
