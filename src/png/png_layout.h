// The shape of a PNG image's scanlines: the header's fields (IHDR), the size
// of each frame (the image itself, or an animation frame's fcTL), and the
// sub-images an interlaced frame is stored as (Adam7's seven passes). What
// the filter code needs to find rows in a stream's decoded bytes.
#pragma once

#include "png/png_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvex {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bitDepth = 0;
    unsigned colourType = 0; // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    unsigned interlace = 0;  // 0 none, 1 Adam7
};

// The samples of each pixel of `colourType`; 0 when there is no such type.
unsigned ChannelsOf(unsigned colourType);
// True when the depth is one that PNG allows for the colour type.
bool DepthAllowed(unsigned colourType, unsigned bitDepth);

// The IHDR of a read file, when it is the first chunk and holds allowed values.
std::optional<PngHeader> ReadPngHeader(std::string_view bytes, const PngFile& file);

// One run of rows filtered as a whole: a frame, or one pass of it.
struct PngPass {
    std::uint32_t width = 0; // pixels
    std::uint32_t height = 0;
    std::size_t rowBytes = 0; // without the filter-type byte
    // Where its pixels lie in the frame: from (x0, y0), dx and dy apart.
    std::uint32_t x0 = 0, y0 = 0, dx = 1, dy = 1;
};

struct PngRows {
    std::vector<PngPass> passes;   // empty passes left out
    std::size_t bytesPerPixel = 1; // what the filters look back by (at least 1)
    std::size_t bitsPerPixel = 0;
    std::uint64_t Total() const; // the decoded bytes the passes take, filter bytes included
};

// The rows of a frame of `width` x `height` with the header's pixel format
// and interlacing.
PngRows RowsOf(const PngHeader& header, std::uint32_t width, std::uint32_t height);

// The rows of stream `s` of the file: IHDR's size for IDAT, the size of the
// fcTL before it for a run of fdAT. Nothing when the sizes do not read or
// the stream's content is not as long as they say.
std::optional<PngRows> StreamRows(std::string_view bytes, const PngFile& file,
                                  const PngHeader& header, std::size_t s);

// The width and height a frame's fcTL gives for stream `s` (IHDR's for IDAT).
std::optional<std::pair<std::uint32_t, std::uint32_t>> StreamFrameSize(std::string_view bytes,
                                                                       const PngFile& file,
                                                                       const PngHeader& header,
                                                                       std::size_t s);

} // namespace tarvex
