// Lossless reductions of a PNG's pixel format: an alpha channel dropped
// when every pixel is opaque, colour made grey when every pixel is grey, a
// palette (with tRNS for its alphas) when at most 256 colours are used, a
// palette sorted and its unused entries dropped, the bit depth lowered when
// no sample needs it. Every frame of an animation together. The chunks
// whose meaning hangs on the pixel format (PLTE, tRNS, bKGD, sBIT, hIST)
// are written anew to say the same; a reduction that a chunk would make
// wrong (iCCP or sRGB on a change to grey, a suggested palette, an unknown
// chunk not safe to copy) is not made; no chunk is dropped and no pixel
// changes, under full transparency neither.
#pragma once

#include "png/png_file.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

struct PngReduced {
    std::string bytes; // a whole PNG of the new format, its streams packed fast
    std::string label; // "ALPHA", "GREY", "PALETTE", "DEPTH", "PALETTE-SORT", joined by "+"
};

// The label of a file whose pixel format stays.
inline constexpr std::string_view NoReductionLabel = "NONE";

// The smallest reduced form of `bytes` (read as `file`) by a fast Deflate,
// when it is smaller than the file's own format is; nothing when none is,
// none is allowed, or the pixels do not decode.
std::optional<PngReduced> ReducePng(std::string_view bytes, const PngFile& file);

// True when `rebuilt` (read as `rebuiltFile`) holds `original`'s chunks in
// their order but for a PLTE and tRNS that may be new, the IHDR the same
// but for its bit depth and colour type, every chunk but IHDR, PLTE, tRNS,
// bKGD, sBIT, hIST and the image data byte for byte, the image data chunks
// as many with the same sequence numbers, and bKGD the same colour.
// (The pixels are for SamePngPixels to compare.)
bool SamePngButPixelFormat(std::string_view original, const PngFile& originalFile,
                           std::string_view rebuilt, const PngFile& rebuiltFile);

} // namespace tarvex
