// Zopfli's optimal parsing with block boundaries found by our own search
// (block_splitter.h), about ten times faster than Zopfli's own on small files
// and packed media, and as small or smaller. One cache of the longest
// matches serves every parse of the range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvex {

struct EncodedRange {
    std::string bytes; // least significant bit first, the last byte padded with zero bits
    std::uint64_t bits = 0;
};

// Encodes data[start, end) as Deflate blocks, at most `maxBlocks` of them,
// with `iterations` rounds of Zopfli's optimal parsing per block. The bytes
// before `start` are match history; the last block carries `final`. Stored
// blocks are laid out as if the range began on a byte boundary. `stopped`,
// when given, is asked before each block is parsed: once it says yes the
// range ends empty.
EncodedRange EncodeZopfliRange(int iterations, int maxBlocks, const unsigned char* data,
                               std::size_t start, std::size_t end, bool final,
                               const std::function<bool()>& stopped = {});

} // namespace tarvex
