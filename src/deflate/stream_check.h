// The check every stream built here passes before it may be used: decoded by
// two independent decoders, it gives exactly the bytes it stands for.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvex {

// True when zlib and libdeflate both decode the raw Deflate `stream`, to its
// last byte, into exactly `data`.
bool InflatesTo(std::string_view stream, const unsigned char* data, std::size_t size);

} // namespace tarvex
