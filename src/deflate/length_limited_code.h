// Optimal prefix code lengths no longer than a limit, by package-merge:
// the cheapest code whose words are at most `maxBits` long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvex {

// Lengths for `counts` (as many as it has), at most `maxBits` (1 to 15)
// each: symbols that never occur get 0, a lone symbol gets 1. False, with
// nothing written, when `lengths` is shorter than `counts`, there are more
// than 288 symbols, or they cannot all fit `maxBits`.
bool LengthLimitedLengths(std::span<const std::size_t> counts, int maxBits,
                          std::span<std::uint8_t> lengths);

} // namespace tarvex
