// Reads arbitrary bytes as a PNG file. Nothing may crash or run away with
// memory; a file that reads is rebuilt from its own streams byte for byte,
// and rebuilt with stored blocks instead it reads again as the same file
// with other image data.
#include "png/png_file.h"
#include "stored_deflate.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvex;
    constexpr std::uint64_t maxContent = 1 << 20;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PngFile file;
    if (ReadPng(bytes, maxContent, file) != PngProblem::None)
        return 0;
    if (!LooksLikePng(bytes))
        abort();
    std::vector<std::string> own;
    std::vector<std::string> stored;
    for (const PngStream& stream : file.streams) {
        if (stream.chunks.empty())
            abort();
        own.push_back(stream.raw);
        stored.push_back(fuzz::StoredDeflate(stream.content));
    }
    if (RebuildPng(bytes, file, own) != bytes)
        abort();
    const std::string rebuilt = RebuildPng(bytes, file, stored);
    PngFile rebuiltFile;
    if (ReadPng(rebuilt, maxContent, rebuiltFile) != PngProblem::None ||
        !SamePngButStreams(bytes, file, rebuilt, rebuiltFile))
        abort();
    return 0;
}
