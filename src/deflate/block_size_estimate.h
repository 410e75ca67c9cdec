// A quick, close estimate of a dynamic Deflate block's size, for ranking
// many candidate block boundaries before the best few are sized exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvex {

// Huffman code lengths (not length-limited) for `counts`, written to
// `lengths`, which must be as long; symbols that never occur get 0, a lone
// symbol gets 1. Gives the longest length (0 when `lengths` is too short, and
// then writes nothing).
int HuffmanLengths(std::span<const std::size_t> counts, std::span<std::uint8_t> lengths);

// Bits of a block of these literal/length and distance counts (end of block
// included in `litlen`) and extra bits: the smaller of the fixed code and a
// dynamic block with Huffman codes and a header using every repeat code.
// Where a code would need more than 15 bits it is charged as if it had 15;
// the estimate is then a little low.
double EstimateBlockBits(std::span<const std::size_t, 288> litlen,
                         std::span<const std::size_t, 32> dist, double extraBits);

} // namespace tarvex
