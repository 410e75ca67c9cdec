/*
 * Splits an input into pieces of at most ZOPFLI_MASTER_BLOCK_SIZE bytes, compresses each piece
 * with Zopfli, and joins the pieces' bit streams into one Deflate stream. PlanZopfliPieces fixes
 * the pieces first. Each piece is then compressed by its own call, with the bytes before its start
 * as match history. JoinDeflatePieces appends them in order at bit rather than byte boundaries.
 */
#include "archive/zopfli_pieces.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <zopfli/deflate.h>
#include <zopfli/util.h>

namespace tarvex {

std::vector<DeflatePiece> PlanZopfliPieces(std::size_t size) {
    // The same split as ZopfliDeflate's, so the joined stream is identical.
    std::vector<DeflatePiece> pieces;
    std::size_t start = 0;
    do {
        DeflatePiece piece;
        piece.start = start;
        // A piece is final once the rest fits in one master block; a size of 0 still yields one
        // empty final piece [0, 0), since the loop body runs once.
        piece.final = start + ZOPFLI_MASTER_BLOCK_SIZE >= size;
        piece.end = piece.final ? size : start + ZOPFLI_MASTER_BLOCK_SIZE;
        start = piece.end;
        pieces.push_back(std::move(piece));
    } while (start < size);
    return pieces;
}

void CompressZopfliPiece(int iterations, const unsigned char* data, DeflatePiece& piece) {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = std::max(1, iterations);
    unsigned char bitPointer = 0; // bits used in the last output byte, 0 when it is full
    unsigned char* out = nullptr;
    std::size_t outSize = 0;
    ZopfliDeflatePart(&options, 2, piece.final ? 1 : 0, data, piece.start, piece.end, &bitPointer,
                      &out, &outSize);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
    piece.bytes.assign(reinterpret_cast<const char*>(out), outSize);
    // bitPointer counts the bits used in the last byte; for example, 3 bytes with bitPointer 5
    // give 24 - 3 = 21 bits.
    piece.bits = std::uint64_t{outSize} * 8 - (bitPointer != 0 ? 8 - bitPointer : 0);
}

std::string JoinDeflatePieces(const std::vector<DeflatePiece>& pieces) {
    std::string stream;
    std::uint64_t totalBits = 0;
    for (const DeflatePiece& piece : pieces) {
        const auto pieceBytes = static_cast<std::size_t>((piece.bits + 7) / 8);
        // With used = 3, each byte's low 5 bits fill the top of the stream's last byte and its top
        // 3 bits start a new byte.
        const unsigned used = totalBits % 8; // bits taken in the stream's last byte
        if (used == 0) {
            stream.append(piece.bytes, 0, pieceBytes);
        } else {
            for (std::size_t i = 0; i < pieceBytes; ++i) {
                const auto byte = static_cast<unsigned char>(piece.bytes[i]);
                stream.back() = static_cast<char>(static_cast<unsigned char>(stream.back()) |
                                                  static_cast<unsigned char>(byte << used));
                stream.push_back(static_cast<char>(byte >> (8 - used)));
            }
        }
        totalBits += piece.bits;
        // Trims the byte pushed beyond totalBits when the piece's bits fit in fewer bytes after
        // shifting.
        stream.resize(static_cast<std::size_t>((totalBits + 7) / 8)); // unused bits are zero
    }
    return stream;
}

} // namespace tarvex
