/*
 * Both functions hand zlib the buffer in pieces of at most 1 MiB, starting at `at`, until the
 * final block ends. Running out of input gives Truncated, and an inflate error gives Damaged.
 * InflateRawStream decodes straight into the string's spare room: it resizes the string before
 * each inflate call and trims it after. CountRawStream decodes into a stack window and only counts
 * the bytes. Both set `end` from the input zlib left unread.
 */
#include "foundation/raw_inflate.h"

#include "foundation/zlib_coders.h"

#include <algorithm>
#include <array>

namespace tarvex {

RawInflateEnd InflateRawStream(std::string_view bytes, std::size_t at, std::uint64_t maxContent,
                               std::string& content, std::size_t& end, std::uint64_t expected) {
    // A little past the end, so that the last call finds room and ends the stream.
    constexpr std::size_t Slack = 64;
    // An `expected` above the limit reserves nothing, so a size that will end in TooLarge makes no
    // large allocation.
    if (expected != 0 && expected <= maxContent)
        content.reserve(content.size() + static_cast<std::size_t>(expected) + Slack);
    RawInflater inflater;
    if (!inflater.Ready())
        return RawInflateEnd::Damaged;
    z_stream* stream = &inflater.Stream();
    constexpr std::size_t Step = 1u << 20;
    std::size_t fed = at;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream->avail_in == 0) {
            if (fed == bytes.size())
                return RawInflateEnd::Truncated;
            const std::size_t take = std::min(Step, bytes.size() - fed);
            stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + fed));
            stream->avail_in = static_cast<uInt>(take);
            fed += take;
        }
        if (content.size() >= maxContent)
            return RawInflateEnd::TooLarge;
        const std::size_t held = content.size();
        const std::size_t spare = content.capacity() - held;
        // Spare room of at least Slack is used as it is. Otherwise the content grows by as much as
        // it holds, clamped to 1 MiB through 1 GiB, and never past maxContent. For example, 3 MiB
        // held gives 3 MiB of room, and 100 bytes held gives 1 MiB.
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(
            spare >= Slack ? spare : std::clamp<std::size_t>(held, Step, std::size_t{1} << 30),
            maxContent - held));
        content.resize(held + room);
        stream->next_out = reinterpret_cast<Bytef*>(content.data() + held);
        stream->avail_out = static_cast<uInt>(room);
        status = inflate(stream, Z_NO_FLUSH);
        // Keeps only what inflate wrote: the room less the avail_out it left.
        content.resize(held + room - stream->avail_out);
        // Z_BUF_ERROR only means no progress on this call; the loop then supplies more input or
        // more room.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return RawInflateEnd::Damaged;
    }
    // `fed` counts the bytes handed to zlib, so the unread tail is taken off. For example, with at
    // = 10, a 1010-byte buffer and 200 bytes unread, end is 810.
    end = fed - stream->avail_in;
    // The room grown for the output would stay with the content otherwise:
    // a file of many small streams would hold a large buffer for each. Room
    // made to measure stays: moving a large content would hold it twice.
    if (content.capacity() - content.size() > content.size() / 16 + Slack)
        content.shrink_to_fit();
    return RawInflateEnd::Done;
}

RawInflateEnd CountRawStream(std::string_view bytes, std::size_t at, std::uint64_t maxContent,
                             std::uint64_t& size, std::size_t& end) {
    RawInflater inflater;
    if (!inflater.Ready())
        return RawInflateEnd::Damaged;
    z_stream* stream = &inflater.Stream();
    constexpr std::size_t Step = 1u << 20;
    // On the stack: a file of many small streams counts each through it.
    constexpr std::size_t WindowSize = 32u << 10;
    std::array<unsigned char, WindowSize> window;
    std::size_t fed = at;
    size = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream->avail_in == 0) {
            if (fed == bytes.size())
                return RawInflateEnd::Truncated;
            const std::size_t take = std::min(Step, bytes.size() - fed);
            stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + fed));
            stream->avail_in = static_cast<uInt>(take);
            fed += take;
        }
        // The check comes before each call, so a count can pass maxContent by up to one window.
        // That overshoot is caught on the next pass or after the loop.
        if (size > maxContent)
            return RawInflateEnd::TooLarge;
        stream->next_out = window.data();
        stream->avail_out = static_cast<uInt>(WindowSize);
        status = inflate(stream, Z_NO_FLUSH);
        // The window is overwritten on every call; only the count of decoded bytes is kept.
        size += WindowSize - stream->avail_out;
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return RawInflateEnd::Damaged;
    }
    if (size > maxContent)
        return RawInflateEnd::TooLarge;
    end = fed - stream->avail_in;
    return RawInflateEnd::Done;
}

} // namespace tarvex
