// The cheapest parse of a range into literals and matches for a given price
// of every symbol: a forward pass over the positions in which each position
// is reached, at the lowest total price, by a literal from the one before or
// by a match of any length from any position before it.
#pragma once

#include "deflate/block_encoder.h"
#include "deflate/deflate_blocks.h"
#include "deflate/match_finder.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarvex {

// Prices in sixteenths of a bit. They are signed so that the parse's
// inner loop compiles to vector compares; a piece's total stays far below
// 2^31 (optimal_deflate.cpp caps its size).
inline constexpr unsigned CostScale = 16;

struct CostModel {
    std::array<std::int32_t, 256> literal{};
    std::array<std::int32_t, 259> length{};  // a match length's symbol and extra bits
    std::array<std::int32_t, 30> distance{}; // a distance code's symbol and extra bits
};

// The prices of the fixed code.
CostModel FixedCosts();

// Prices from how often each symbol occurred: each symbol's information
// content in its code, so that frequent symbols grow cheaper still.
CostModel CostsFrom(const SymbolCounts& counts);

// Prices of the code a block plan chose: each symbol its code length, one
// the code leaves out `absentBits`.
CostModel CostsOfCode(const BlockPlan& plan, double absentBits);

// Work space of a parse, kept between parses to save allocating it again.
struct ParseScratch {
    std::vector<std::int32_t> cost;
    // How each position was reached: the match length (0 for a literal) in
    // the low half, the distance or the literal in the high half.
    std::vector<std::uint32_t> reached;
};

// The cheapest parse of data[start, end) (a range inside `matches`) with
// these prices. The matches are cut at `end`.
std::vector<LzSymbol> ParseCheapest(const MatchTable& matches, const unsigned char* data,
                                    std::size_t start, std::size_t end, const CostModel& model,
                                    ParseScratch& scratch);

} // namespace tarvex
