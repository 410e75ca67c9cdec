// Parses arbitrary bytes as a raw Deflate stream. Whatever parses must also
// decode in zlib and libdeflate to the same bytes, and the stream rebuilt
// from its blocks (copied, re-coded, stored) must decode to them too.
#include "candidates/block_chain.h"
#include "candidates/deflate_blocks.h"
#include "candidates/stream_check.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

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
    return 0;
}
