// Packs arbitrary bytes with our optimal encoder and checks that zlib and
// libdeflate both decode the stream to them. The first byte picks the
// rounds, the tree depth and the piece size, so that short pieces (each
// matching into the one before) and shallow searches are reached too. (Each
// piece adds the window before it to its trees: pieces of a few bytes would
// take the fuzzer's time for nothing; the unit tests have those.)
#include "deflate/optimal_deflate.h"
#include "deflate/stream_check.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvex;
    if (size == 0)
        return 0;
    const unsigned pick = data[0];
    ++data;
    --size;
    OptimalOptions options;
    options.iterations = 1 + static_cast<int>(pick & 3);
    options.matches.depth = (pick & 4) != 0 ? 4 : 300;
    options.matches.skipAfter = (pick & 8) != 0 ? 16 : 258;
    options.maxBlocks = (pick & 16) != 0 ? 1 : 50;
    options.pieceSize = (pick & 32) != 0 ? 100 + (pick >> 6) * 1000 : 1u << 20;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> stream = OptimalDeflate(input, options);
    if (!stream || !InflatesTo(*stream, data, size))
        abort();
    return 0;
}
