// Writes the literals and matches of one Deflate block again with the
// cheapest code this encoder knows for them: Huffman codes of optimal
// lengths (at most 15 bits) with the shortest of several code-length
// headers, or the fixed code when that is smaller.
#pragma once

#include "deflate/bit_writer.h"
#include "deflate/deflate_blocks.h"
#include "deflate/deflate_tables.h"

#include <array>
#include <span>
#include <vector>

namespace tarvex {

struct BlockPlan {
    BlockKind kind = BlockKind::Fixed; // Fixed or Dynamic
    std::uint64_t bits = 0;            // the whole block, its 3 header bits included
    std::array<std::uint8_t, deflate::LitLenSymbols> litlenLengths{};
    std::array<std::uint8_t, deflate::DistSymbols> distLengths{};
    std::uint8_t headerVariant = 0; // which run-length codes the header uses
};

// How often each symbol of the two codes occurs in a run of literals and
// matches, and the extra bits they carry.
struct SymbolCounts {
    std::array<std::size_t, deflate::LitLenSymbols> litlen{};
    std::array<std::size_t, deflate::DistSymbols> dist{};
    std::uint64_t extraBits = 0;

    void Add(const SymbolCounts& other);
};

// The counts of `symbols`, end-of-block code not included.
SymbolCounts CountSymbols(std::span<const LzSymbol> symbols);

// The cheapest coding, as one fixed or dynamic block, of symbols with these
// counts (the end-of-block code is added here).
BlockPlan PlanCounts(const SymbolCounts& counts);

// The cheapest coding of `symbols` as one fixed or dynamic block.
BlockPlan PlanBlock(std::span<const LzSymbol> symbols);

// One code of a dynamic header's code-length sequence: a length 0..15 or a
// repeat code 16, 17, 18 with its extra bits.
struct HeaderToken {
    std::uint8_t symbol = 0;
    std::uint8_t extra = 0;
};

inline constexpr std::array<unsigned, 3> RepeatExtraBits{2, 3, 7}; // of codes 16, 17, 18

// The code-length sequence of `lengths` with the repeat codes that
// `variant` allows (bit 0: 16, bit 1: 17, bit 2: 18; 7 allows all).
std::vector<HeaderToken> RunLengthTokens(const std::vector<std::uint8_t>& lengths,
                                         unsigned variant);

// Writes the block that `plan` describes.
void WriteBlock(const BlockPlan& plan, std::span<const LzSymbol> symbols, bool final,
                BitWriter& out);

// The bits stored blocks holding `length` bytes take when they start at
// bit `position` of a stream.
std::uint64_t StoredBits(std::size_t length, std::uint64_t position);

// `bytes` as stored blocks (several when longer than one block may be); the
// last one carries `final`.
void WriteStoredBlocks(std::string_view bytes, bool final, BitWriter& out);

} // namespace tarvex
