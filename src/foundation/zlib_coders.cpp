#include "foundation/zlib_coders.h"

#include <algorithm>

namespace tarvex {

RawInflater::RawInflater() {
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
}

RawInflater::~RawInflater() {
    if (ready_)
        inflateEnd(&stream_);
}

RawDeflater::RawDeflater(int memoryLevel) {
    ready_ =
        deflateInit2(&stream_, 9, Z_DEFLATED, -MAX_WBITS, memoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
}

RawDeflater::~RawDeflater() {
    if (ready_)
        deflateEnd(&stream_);
}

std::string RawDeflateLevel9(std::string_view content, int memoryLevel,
                             const std::function<bool()>& stopped) {
    RawDeflater deflater(memoryLevel);
    if (!deflater.Ready())
        return {};
    z_stream& stream = deflater.Stream();
    std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // Fed a slice at a time, so that a stop is seen between them; zlib
    // writes the same bytes however its input is sliced.
    constexpr std::size_t Slice = 1u << 20;
    int result = Z_OK;
    for (std::size_t at = 0; result == Z_OK;) {
        if (stopped && stopped())
            return {};
        const std::size_t take = std::min(Slice, content.size() - at);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + at));
        stream.avail_in = static_cast<uInt>(take);
        at += take;
        result = deflate(&stream, at == content.size() ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_OK && stream.avail_in != 0)
            return {}; // no room left: the bound was not enough
    }
    out.resize(stream.total_out);
    return result == Z_STREAM_END ? out : std::string();
}

} // namespace tarvex
