// Our own optimal Deflate encoder. Each piece of the input has its matches
// found once; a first parse priced by the fixed code is split into blocks
// by the block search (block_splitter.h); each block is then parsed again
// and again, each round priced by the symbols of the round before, until
// its size stops falling; the boundaries are searched again on the result
// and the blocks whose boundaries moved are parsed once more. The smallest
// parse found is kept, and every block is written with the best code the
// block encoder finds for it, or stored.
#pragma once

#include "deflate/match_finder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

struct OptimalOptions {
    // Rounds of parsing per block, at most; fewer when a round gains nothing.
    int iterations = 15;
    // Blocks one piece may be split into.
    int maxBlocks = 50;
    // Bytes parsed as one piece: its matches are held in memory together.
    std::size_t pieceSize = 1u << 20;
    MatchFinderOptions matches;
    // Asked between rounds: true gives up (the encoder then returns nothing).
    std::function<bool()> stopped;
};

struct OptimalRange {
    std::string bytes; // least significant bit first, the last byte padded with zero bits
    std::uint64_t bits = 0;
};

// Encodes data[start, end) as Deflate blocks; the bytes from `historyStart`
// to `start` are history matches may reach into, and the last block carries
// `final`. Stored blocks are laid out as if the range began on a byte
// boundary. Nothing when stopped.
std::optional<OptimalRange> EncodeOptimalRange(const OptimalOptions& options,
                                               const unsigned char* data, std::size_t historyStart,
                                               std::size_t start, std::size_t end, bool final);

// The whole of `data` as one raw Deflate stream, in pieces of
// `options.pieceSize` one after the other; `progress`, when given, hears the
// bytes done after each piece. Nothing when stopped.
std::optional<std::string>
OptimalDeflate(std::string_view data, const OptimalOptions& options = {},
               const std::function<void(std::size_t done)>& progress = {});

} // namespace tarvex
