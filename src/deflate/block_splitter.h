// Where to split a run of literals and matches (Zopfli's or our own) into
// Deflate blocks.
//
// Zopfli looks for each boundary by sizing both halves exactly at many
// positions. Here one pass over a block rates every position by the entropy
// of the two halves, kept up to date as the boundary moves on; the best few
// positions get a close estimate of both blocks' sizes, and only the best of
// those are sized exactly.
#pragma once

#include "deflate/deflate_blocks.h"

#include <cstddef>
#include <span>
#include <vector>

// Zopfli's store has no C++ guard of its own.
extern "C" {
#include <zopfli/lz77.h>
}

namespace tarvex {

// How many of the best estimated boundaries are sized exactly for a parse
// of `iterations` rounds: half of them, at least 2, at most 16. More
// iterations show that the time is there to spend.
std::size_t ExactlySized(int iterations);

// Boundaries (indexes into `store`, ascending) that split it into at most
// `maxBlocks` blocks, each taken only where the two halves code smaller than
// the whole. As Zopfli does, the largest block that may still gain is split
// next.
std::vector<std::size_t> SplitBlocks(const ZopfliLZ77Store& store, int maxBlocks,
                                     std::size_t exactlySized);

// The exact bits of the blocks that `points` cut `store` into.
double TotalBlockBits(const ZopfliLZ77Store& store, const std::vector<std::size_t>& points);

// The same search over our own literals and matches, each block sized by
// our block encoder (block_encoder.h).
std::vector<std::size_t> SplitSymbols(std::span<const LzSymbol> symbols, int maxBlocks,
                                      std::size_t exactlySized);

// The exact bits of the blocks that `points` cut `symbols` into.
double TotalSymbolBits(std::span<const LzSymbol> symbols, const std::vector<std::size_t>& points);

} // namespace tarvex
