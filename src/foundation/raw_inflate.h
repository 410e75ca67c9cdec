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
// once the content would pass `maxContent` bytes.
RawInflateEnd InflateRawStream(std::string_view bytes, std::size_t at, std::uint64_t maxContent,
                               std::string& content, std::size_t& end);

} // namespace tarvex
