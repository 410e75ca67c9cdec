// Zopfli compresses a large input in master blocks, each of which sees the
// bytes before it only as match history. The blocks are built on separate
// threads and joined bit by bit into one stream.
#pragma once

#include "foundation/work_clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvex {

// Blocks Zopfli may split one piece into. Its own default of 15 is too few
// for binaries, whose regions differ a lot: with 50 a 5 MB shared library
// packs 7 KB smaller, and text takes little more time.
constexpr int ZopfliMaxBlocks = 50;

struct DeflatePiece {
    std::size_t start = 0; // the input bytes [start, end) this piece encodes
    std::size_t end = 0;
    bool final = false; // holds the stream's last block
    std::string bytes;  // the piece's bits, least significant first
    std::uint64_t bits = 0;
};

// Splits `size` input bytes at Zopfli's master block boundaries.
std::vector<DeflatePiece> PlanZopfliPieces(std::size_t size);

// A run with more iterations after a piece's own: its result replaces the
// first one where it is smaller (more iterations are not always smaller, so
// the piece is never larger than with the first count alone).
struct StrongerRun {
    int iterations = 0;
    // Its processor time counts here instead of for the first run's clock.
    WorkClock* clock = nullptr;
    // Asked as `stopped` is; ends the stronger run alone, the first run's
    // result stays.
    std::function<bool()> stopped;
};

// Encodes one piece of `data`, which is the whole input, with `iterations`
// and then, when given and with more iterations, the stronger run. Once
// `stopped` says yes (it is asked between Zopfli's blocks) the piece is left
// empty.
void CompressZopfliPiece(int iterations, const unsigned char* data, DeflatePiece& piece,
                         const std::function<bool()>& stopped = {},
                         const StrongerRun* stronger = nullptr);

// Joins the pieces, in order, into one raw Deflate stream. A piece is built
// as if it began on a byte boundary, which matters only to its stored blocks
// (they pad to one); `alignPieces` puts an empty stored block before a piece
// that would begin inside a byte, so that such a piece still decodes.
std::string JoinDeflatePieces(const std::vector<DeflatePiece>& pieces, bool alignPieces);

// The pieces of `data` joined into the stream one Zopfli call writes or,
// when a stored block inside a piece comes out of line that way, into the
// aligned join. Each join is checked by decoding it against `data`; empty
// when neither decodes to it. A single piece is a stream of its own and is
// taken as it is.
std::string JoinCheckedPieces(const std::vector<DeflatePiece>& pieces, const unsigned char* data,
                              std::size_t size);

} // namespace tarvex
