// Decoding one raw Deflate stream that starts inside a larger buffer and
// ends where its final block ends: the containers (gzip, PNG) learn from it
// where their stream stops and what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex {

enum class RawInflateEnd { Done, Truncated, Damaged, TooLarge };

// Decodes the stream that begins at `bytes[at]` into `content` (appended);
// `end` gets the offset of the first byte after it. Stops with TooLarge
// once the content would pass `maxContent` bytes. `expected`, when known (a
// counting pass before), is room made at once: the content then grows in
// place instead of doubling and moving.
RawInflateEnd InflateRawStream(std::string_view bytes, std::size_t at, std::uint64_t maxContent,
                               std::string& content, std::size_t& end, std::uint64_t expected = 0);

// The same pass holding nothing but a small window: `size` gets the bytes
// the stream decodes to. What decoding will need, measured before it.
RawInflateEnd CountRawStream(std::string_view bytes, std::size_t at, std::uint64_t maxContent,
                             std::uint64_t& size, std::size_t& end);

} // namespace tarvex
