// Ways of choosing each row's filter type anew: one of the five types for
// every row, or per row the type that scores best by a measure of how well
// the filtered row will pack (the smallest sum of absolute differences, the
// lowest entropy, the fewest distinct byte pairs, the fewest bytes a fast
// Deflate adds for it).
#pragma once

#include "png/png_layout.h"

#include <string>
#include <string_view>

namespace tarvex {

enum class FilterStrategy { None, Sub, Up, Average, Paeth, MinSum, Entropy, Bigram, Trial };

// How the log names a strategy: "NONE", "SUB", "UP", "AVG", "PAETH",
// "MINSUM", "ENTROPY", "BIGRAM", "TRIAL".
std::string_view StrategyName(FilterStrategy strategy);

// The scanlines (filter-type bytes included) of `pixels` (as UnfilterRows
// gives them) filtered by `strategy`.
std::string FilterWith(FilterStrategy strategy, std::string_view pixels, const PngRows& rows);

} // namespace tarvex
