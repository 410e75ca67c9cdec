/*
 * Cuts the input into Zopfli master-block pieces, encodes each piece on its own, and joins the
 * pieces' bit streams into one raw Deflate stream. PlanZopfliPieces sets each piece's range and
 * final flag. CompressZopfliPiece fills in its bytes and bit count, possibly from a stronger run.
 * The join functions then take the filled pieces in order. JoinCheckedPieces tries the plain join
 * first and the aligned join second, accepting a join only when it decodes back to the input.
 */
#include "deflate/zopfli_pieces.h"

#include "deflate/stream_check.h"
#include "deflate/zopfli_blocks.h"

#include <string_view>
#include <utility>
#include <zopfli/util.h>

namespace tarvex {

// With M the master block size and size 2.5M, the pieces are [0,M), [M,2M) and [2M,2.5M), and only
// the last is final. A size of exactly 2M gives two pieces, not a trailing empty one. A size of 0
// still gives one final piece [0,0), because the do-while runs once.
std::vector<DeflatePiece> PlanZopfliPieces(std::size_t size) {
    // Zopfli's own master blocks: each is parsed and split on its own.
    std::vector<DeflatePiece> pieces;
    std::size_t start = 0;
    do {
        DeflatePiece piece;
        piece.start = start;
        piece.final = start + ZOPFLI_MASTER_BLOCK_SIZE >= size;
        piece.end = piece.final ? size : start + ZOPFLI_MASTER_BLOCK_SIZE;
        start = piece.end;
        pieces.push_back(std::move(piece));
    } while (start < size);
    return pieces;
}

void CompressZopfliPiece(int iterations, const unsigned char* data, DeflatePiece& piece,
                         const std::function<bool()>& stopped, const StrongerRun* stronger) {
    EncodedRange range = EncodeZopfliRange(iterations, ZopfliMaxBlocks, data, piece.start,
                                           piece.end, piece.final, stopped);
    // The stronger run is tried only when it has more iterations, the first run produced bits (it
    // was not stopped) and the stronger run's own stop has not already said yes.
    if (stronger != nullptr && stronger->iterations > iterations && range.bits > 0 &&
        !(stronger->stopped && stronger->stopped())) {
        const WorkClock::Charge charge(stronger->clock);
        // Either stop ends the stronger run. The first run's result in `range` is untouched by
        // this.
        const std::function<bool()> either = [&] {
            return (stopped && stopped()) || (stronger->stopped && stronger->stopped());
        };
        EncodedRange more = EncodeZopfliRange(stronger->iterations, ZopfliMaxBlocks, data,
                                              piece.start, piece.end, piece.final, either);
        // A stopped stronger run ends with zero bits and is dropped. On a tie the first result
        // stays.
        if (more.bits > 0 && more.bits < range.bits)
            range = std::move(more);
    }
    // Stopped inside either run: the piece is abandoned.
    if (stopped && stopped())
        range = {};
    piece.bytes = std::move(range.bytes);
    piece.bits = range.bits;
}

namespace {

// Appends the first `bits` bits of `bytes` to a stream holding `totalBits`.
void AppendBits(std::string& stream, std::uint64_t& totalBits, std::string_view bytes,
                std::uint64_t bits) {
    // These are the bytes that carry `bits`. For example, 3 bits take 1 byte and 9 bits take 2.
    const auto count = static_cast<std::size_t>((bits + 7) / 8);
    const unsigned used = totalBits % 8; // bits taken in the stream's last byte
    // When the stream ends on a byte boundary, the bytes go on as they are.
    if (used == 0) {
        stream.append(bytes.substr(0, count));
    } else {
        // Each input byte is shifted by `used`. Its low 8-used bits fill the free high bits of the
        // stream's last byte, and its high `used` bits start a new byte. With used 3, byte<<3
        // fills bits 3..7 and byte>>5 becomes the new byte's bits 0..2.
        for (std::size_t i = 0; i < count; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            stream.back() = static_cast<char>(static_cast<unsigned char>(stream.back()) |
                                              static_cast<unsigned char>(byte << used));
            stream.push_back(static_cast<char>(byte >> (8 - used)));
        }
    }
    totalBits += bits;
    // The loop adds one byte per input byte, so it can run one byte past the end. With 3 bits
    // already held and 3 more appended, the stream grows to 2 bytes but 6 bits need only 1, so
    // this trims it back.
    stream.resize(static_cast<std::size_t>((totalBits + 7) / 8)); // unused bits are zero
}

// An empty, non-final stored block: what follows starts on a byte boundary.
void AppendEmptyStoredBlock(std::string& stream, std::uint64_t& totalBits) {
    AppendBits(stream, totalBits, std::string_view("\0", 1), 3); // BFINAL 0, BTYPE 00
    // Skips to the next byte boundary. The skipped bits are already zero in the stream.
    totalBits = (totalBits + 7) / 8 * 8;
    AppendBits(stream, totalBits, std::string_view("\0\0\xff\xff", 4), 32); // LEN 0, NLEN
}

} // namespace

std::string JoinDeflatePieces(const std::vector<DeflatePiece>& pieces, bool alignPieces) {
    std::string stream;
    std::uint64_t totalBits = 0;
    for (const DeflatePiece& piece : pieces) {
        // The empty stored block is only needed when the stream currently ends inside a byte.
        if (alignPieces && totalBits % 8 != 0)
            AppendEmptyStoredBlock(stream, totalBits);
        AppendBits(stream, totalBits, piece.bytes, piece.bits);
    }
    return stream;
}

std::string JoinCheckedPieces(const std::vector<DeflatePiece>& pieces, const unsigned char* data,
                              std::size_t size) {
    if (pieces.empty())
        return {};
    // A single piece needs no join. It is still checked by decoding.
    if (pieces.size() == 1)
        return InflatesTo(pieces.front().bytes, data, size) ? pieces.front().bytes : std::string();
    std::string stream = JoinDeflatePieces(pieces, false);
    if (InflatesTo(stream, data, size))
        return stream;
    // This join costs an extra header, padding and 32 length bits at each misaligned piece
    // boundary. An empty result tells the caller that neither join decoded to `data`.
    stream = JoinDeflatePieces(pieces, true);
    return InflatesTo(stream, data, size) ? stream : std::string();
}

} // namespace tarvex
