/*
 * Checks a raw Deflate stream by decoding it with zlib and then with libdeflate, and accepts it
 * only when both use all of the stream and give exactly `size` bytes equal to `data`. The zlib
 * path feeds input and output in slices because zlib's counts are 32 bits; libdeflate decodes in
 * one call.
 */
#include "deflate/stream_check.h"

#include "foundation/zlib_coders.h"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <string>

namespace tarvex {

namespace {

bool ZlibInflatesTo(std::string_view stream, const unsigned char* data, std::size_t size) {
    RawInflater coder;
    if (!coder.Ready())
        return false;
    z_stream& inflater = coder.Stream();
    std::string out(size + 1, '\0'); // one byte more shows a stream that runs long
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    inflater.next_out = reinterpret_cast<Bytef*>(out.data());
    int status = Z_OK;
    // zlib's counts are 32 bits wide: feed and drain in slices.
    constexpr std::size_t Slice = 1u << 30;
    std::size_t inLeft = stream.size();
    std::size_t outLeft = out.size();
    // Ends on Z_STREAM_END, on an error, or on Z_BUF_ERROR once no progress is possible, as when
    // output room runs out or input ends early.
    while (status == Z_OK) {
        if (inflater.avail_in == 0 && inLeft > 0) {
            inflater.avail_in = static_cast<uInt>(std::min(inLeft, Slice));
            inLeft -= inflater.avail_in;
        }
        if (inflater.avail_out == 0 && outLeft > 0) {
            inflater.avail_out = static_cast<uInt>(std::min(outLeft, Slice));
            outLeft -= inflater.avail_out;
        }
        status = inflate(&inflater, Z_NO_FLUSH);
    }
    // Reaching the stream end is not enough: bytes left unread, in zlib's current slice or not yet
    // fed, make the check fail.
    const bool whole = status == Z_STREAM_END && inflater.total_out == size &&
                       inflater.avail_in == 0 && inLeft == 0;
    return whole && (size == 0 || std::memcmp(out.data(), data, size) == 0);
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

bool LibdeflateInflatesTo(std::string_view stream, const unsigned char* data, std::size_t size) {
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    // Exactly `size` bytes of room, so a stream that decodes to more fails for lack of space.
    std::string out(size, '\0');
    std::size_t inUsed = 0;
    std::size_t outWritten = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(decompressor.get(), stream.data(), stream.size(),
                                         out.data(), out.size(), &inUsed, &outWritten);
    return result == LIBDEFLATE_SUCCESS && inUsed == stream.size() && outWritten == size &&
           (size == 0 || std::memcmp(out.data(), data, size) == 0);
}

} // namespace

bool InflatesTo(std::string_view stream, const unsigned char* data, std::size_t size) {
    // libdeflate runs only when zlib has already accepted.
    return ZlibInflatesTo(stream, data, size) && LibdeflateInflatesTo(stream, data, size);
}

} // namespace tarvex
