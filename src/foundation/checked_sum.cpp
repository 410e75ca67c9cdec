/*
 * Adds and multiplies 64-bit unsigned values without silent wraparound. CheckedAdd reports an
 * overflow as an empty result, and the saturating forms clamp to the maximum value instead.
 */
#include "foundation/checked_sum.h"

namespace tarvex {

std::optional<std::uint64_t> CheckedAdd(std::uint64_t a, std::uint64_t b) {
    if (b > std::numeric_limits<std::uint64_t>::max() - a)
        return std::nullopt;
    return a + b;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return CheckedAdd(a, b).value_or(std::numeric_limits<std::uint64_t>::max());
}

std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
    // The a != 0 test avoids dividing by zero, and zero times anything is 0.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

} // namespace tarvex
