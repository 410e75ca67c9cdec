// Reads a raw Deflate stream block by block and records where each block
// lies: its bits in the stream and the uncompressed bytes it produces, with
// the literals and matches of its compressed blocks. Blocks of two streams of
// the same bytes can then be exchanged wherever their boundaries meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

enum class BlockKind : std::uint8_t { Stored = 0, Fixed = 1, Dynamic = 2 };

// A literal (length 0, value the byte) or a match (length 3 to 258, value
// the distance, 1 to 32768).
struct LzSymbol {
    std::uint16_t length = 0;
    std::uint16_t value = 0;
};

struct BlockRecord {
    BlockKind kind = BlockKind::Stored;
    bool final = false;
    std::uint64_t bitStart = 0; // the block's bits, from its 3 header bits on
    std::uint64_t bitEnd = 0;
    std::size_t outStart = 0; // the uncompressed bytes it produces
    std::size_t outEnd = 0;
    std::size_t symbolStart = 0; // its symbols in ParsedDeflate::symbols;
    std::size_t symbolEnd = 0;   // none for stored blocks
};

struct ParsedDeflate {
    std::vector<BlockRecord> blocks;
    std::vector<LzSymbol> symbols;
    std::string output;
    std::uint64_t bits = 0; // up to the end of the final block
};

// Decodes `stream` into its blocks. Nothing when the stream is damaged,
// ends before its final block, would produce more than `maxOutput` bytes or
// holds more than `maxBlocks` blocks; bits after the final block are allowed
// (padding).
std::optional<ParsedDeflate> ParseDeflate(std::string_view stream, std::size_t maxOutput,
                                          std::size_t maxBlocks = SIZE_MAX);

} // namespace tarvex
