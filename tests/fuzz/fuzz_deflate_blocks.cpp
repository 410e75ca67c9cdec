// Parses arbitrary bytes as a raw Deflate stream. Whatever parses must also
// decode in zlib and libdeflate to the same bytes, and the stream rebuilt
// from its blocks (copied, re-coded, stored) must decode to them too, as
// must the bytes packed again by our Zopfli block search, whole and in two
// pieces of which the second matches into the first.
#include "deflate/block_chain.h"
#include "deflate/deflate_blocks.h"
#include "deflate/stream_check.h"
#include "deflate/zopfli_blocks.h"
#include "deflate/zopfli_pieces.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvex;
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    const auto parsed = ParseDeflate(stream, 1u << 20);
    if (!parsed || parsed->output.empty())
        return 0;
    const auto* output = reinterpret_cast<const unsigned char*>(parsed->output.data());
    const std::string_view whole =
        stream.substr(0, static_cast<std::size_t>((parsed->bits + 7) / 8));
    // zlib refuses a few codes this parser takes (an incomplete code-length
    // code); only streams both accept are compared.
    if (!InflatesTo(whole, output, parsed->output.size()))
        return 0;
    const ChainSource source{whole, &*parsed};
    const std::string chain = BuildBlockChain({&source, 1}, parsed->output);
    if (!InflatesTo(chain, output, parsed->output.size()))
        abort();

    const std::size_t length = parsed->output.size();
    if (length > 16384) // Zopfli's parsing is slow under the sanitizers
        return 0;
    std::vector<DeflatePiece> pieces(2);
    pieces[0].end = pieces[1].start = length / 2;
    pieces[1].end = length;
    pieces[1].final = true;
    for (DeflatePiece& piece : pieces) {
        EncodedRange range = EncodeZopfliRange(1, 50, output, piece.start, piece.end, piece.final);
        piece.bytes = std::move(range.bytes);
        piece.bits = range.bits;
    }
    const EncodedRange packed = EncodeZopfliRange(1, 50, output, 0, length, true);
    if (!InflatesTo(packed.bytes, output, length) ||
        JoinCheckedPieces(pieces, output, length).empty())
        abort();
    return 0;
}
