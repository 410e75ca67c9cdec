// A raw Deflate stream of stored blocks: the plainest other stream the
// fuzz targets give a container to rebuild with.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tarvex::fuzz {

inline std::string StoredDeflate(std::string_view content) {
    std::string stream;
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(content.size() - at, 65535);
        const bool last = at + length == content.size();
        stream += static_cast<char>(last ? 1 : 0);
        stream += static_cast<char>(length & 0xFF);
        stream += static_cast<char>(length >> 8);
        stream += static_cast<char>(~length & 0xFF);
        stream += static_cast<char>((~length >> 8) & 0xFF);
        stream.append(content.substr(at, length));
        at += length;
    } while (at < content.size());
    return stream;
}

} // namespace tarvex::fuzz
