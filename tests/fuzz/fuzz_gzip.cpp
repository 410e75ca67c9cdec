// Reads arbitrary bytes as a gzip file. Nothing may crash or run away with
// memory; a file that reads is rebuilt from its own streams byte for byte,
// and rebuilt with stored blocks instead it reads again as the same file
// with other streams.
#include "gzip/gzip_file.h"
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
    GzipFile file;
    const GzipProblem problem = ReadGzip(bytes, maxContent, file);
    if (problem != GzipProblem::None)
        return 0;
    if (!LooksLikeGzip(bytes) || file.members.empty())
        abort();
    std::vector<std::string> own;
    std::vector<std::string> stored;
    for (const GzipMember& member : file.members) {
        if (member.streamStart > member.streamEnd || member.streamEnd > size)
            abort();
        own.emplace_back(bytes.substr(member.streamStart, member.streamEnd - member.streamStart));
        stored.push_back(fuzz::StoredDeflate(member.content));
    }
    if (RebuildGzip(bytes, file, own) != bytes)
        abort();
    const std::string rebuilt = RebuildGzip(bytes, file, stored);
    GzipFile rebuiltFile;
    if (ReadGzip(rebuilt, maxContent, rebuiltFile) != GzipProblem::None ||
        !SameGzipButStreams(bytes, file, rebuilt, rebuiltFile))
        abort();
    return 0;
}
