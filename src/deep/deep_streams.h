// The deep mode for gzip and PNG content: every Deflate stream re-packed by
// the built-in engines, everything else byte for byte.
#pragma once

#include "deep/deep_content.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// `gzip` with each member's stream the smallest the engines make (headers,
// trailers, padding kept); nothing when it does not read or nothing is
// smaller. BGZF files and files with trailing data are left.
std::optional<std::string> DeepenGzip(std::string_view gzip, const DeepOptions& options);

// `png` with its image data (IDAT, fdAT) re-packed, every other chunk kept.
// `note`, when given, gets the filter strategies and the reduction.
std::optional<std::string> DeepenPng(std::string_view png, const DeepOptions& options,
                                     PngNote* note = nullptr);

// Both read as gzip and hold the same members, headers, trailers and
// decompressed bytes.
bool SameGzipContent(std::string_view original, std::string_view changed,
                     const DeepOptions& options);

// Both read as PNG and hold the same chunks, the same decompressed image data.
bool SamePngContent(std::string_view original, std::string_view changed,
                    const DeepOptions& options);

} // namespace tarvex
