// A PNG's pixels as libpng decodes them, every frame on its own: the image
// (IDAT) from the file itself, and each animation frame (a run of fdAT) as
// an image of the frame's size with the file's palette and transparency,
// without compositing. Every pixel comes out as 16-bit RGBA (big-endian),
// transparency chunks turned into alpha, so that files of other pixel
// formats compare sample for sample, pixels under full transparency too.
#pragma once

#include "png/png_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// A frame decoded whole (DecodePngFrames, an interlaced frame compared) or a
// row larger than this in 16-bit RGBA is not decoded (nothing compares).
inline constexpr std::uint64_t MostFramePixelBytes = 1ull << 30;

struct PngFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgba16; // width * height * 8 bytes
};

// The frames of `bytes` (read as `file`), one for each stream, in the
// streams' order; nothing when libpng refuses one of them.
std::optional<std::vector<PngFrame>> DecodePngFrames(std::string_view bytes, const PngFile& file);

// True when both decode by libpng to frames of the same sizes and samples;
// frame by frame and, but for interlaced frames, row by row.
bool SamePngPixels(std::string_view original, const PngFile& originalFile, std::string_view rebuilt,
                   const PngFile& rebuiltFile);

} // namespace tarvex
