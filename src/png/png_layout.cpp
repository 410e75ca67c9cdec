/*
 * Reads the IHDR fields and works out where each frame's filtered rows lie in a decoded stream.
 * ReadPngHeader checks the first chunk's values. StreamFrameSize takes IHDR's size, or that of the
 * nearest fcTL before an fdAT run. RowsOf splits that size into one pass, or Adam7's non-empty
 * passes, with byte widths derived from bits per pixel. StreamRows joins these and accepts the
 * layout only when its Total equals the stream's decoded length.
 */
#include "png/png_layout.h"

#include <algorithm>

namespace tarvex {

namespace {

// The largest width or height accepted, 2^31 - 1.
constexpr std::uint32_t MostDimension = 0x7fffffffu;

// A big-endian 32-bit value from four bytes at `at`.
std::uint32_t Big32At(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return std::uint32_t{static_cast<unsigned char>(bytes[at + i])};
    };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Adam7: where each pass starts and how far apart its pixels lie.
struct PassStep {
    std::uint32_t x0, y0, dx, dy;
};
// Start and spacing of each Adam7 pass; for example, the first pass takes every eighth pixel of
// every eighth row from (0, 0).
constexpr PassStep Adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// The number of positions start, start + step, ... below size. For example, size 10, start 4, step
// 8 gives (10 - 4 + 7) / 8 = 1, the pixel at 4 only. A size not above start gives 0.
std::uint32_t Count(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

} // namespace

// 0 for an unknown type; ReadPngHeader rejects such types through DepthAllowed.
unsigned ChannelsOf(unsigned colourType) {
    switch (colourType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

bool DepthAllowed(unsigned colourType, unsigned bitDepth) {
    switch (colourType) {
    case 0:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

std::optional<PngHeader> ReadPngHeader(std::string_view bytes, const PngFile& file) {
    if (file.chunks.empty() || file.chunks.front().type != "IHDR" ||
        file.chunks.front().length != 13)
        return std::nullopt;
    // The chunk offset points at its length field, so +8 skips the length and type.
    const std::size_t at = file.chunks.front().offset + 8;
    PngHeader header;
    header.width = Big32At(bytes, at);
    header.height = Big32At(bytes, at + 4);
    header.bitDepth = static_cast<unsigned char>(bytes[at + 8]);
    header.colourType = static_cast<unsigned char>(bytes[at + 9]);
    const unsigned compression = static_cast<unsigned char>(bytes[at + 10]);
    const unsigned filter = static_cast<unsigned char>(bytes[at + 11]);
    header.interlace = static_cast<unsigned char>(bytes[at + 12]);
    // Zero sizes, disallowed depths, nonzero compression or filter methods, and interlace values
    // above 1 are refused.
    if (header.width == 0 || header.height == 0 || header.width > MostDimension ||
        header.height > MostDimension || !DepthAllowed(header.colourType, header.bitDepth) ||
        compression != 0 || filter != 0 || header.interlace > 1)
        return std::nullopt;
    return header;
}

std::uint64_t PngRows::Total() const {
    std::uint64_t total = 0;
    // Saturates rather than wraps: such an image matches no content.
    for (const PngPass& pass : passes) {
        // One extra byte per row for its filter type.
        const std::uint64_t row = pass.rowBytes + 1;
        // Checks before multiplying so the sum cannot wrap. Passes from RowsOf never have zero
        // height, so the division is defined.
        if (row > (UINT64_MAX - total) / pass.height)
            return UINT64_MAX;
        total += std::uint64_t{pass.height} * row;
    }
    return total;
}

PngRows RowsOf(const PngHeader& header, std::uint32_t width, std::uint32_t height) {
    PngRows rows;
    // For example, RGB at 16 bits gives 48 bits, or 6 bytes; grey at 2 bits gives 2 bits, which
    // rounds up to a look-back of 1 byte.
    rows.bitsPerPixel = ChannelsOf(header.colourType) * header.bitDepth;
    rows.bytesPerPixel = std::max<std::size_t>(1, rows.bitsPerPixel / 8);
    const auto add = [&](std::uint32_t w, std::uint32_t h, const PassStep& step) {
        if (w == 0 || h == 0)
            return;
        // Bits round up to whole bytes; for example, 5 pixels at 2 bits is 10 bits, or 2 bytes.
        rows.passes.push_back(
            {w, h, static_cast<std::size_t>((std::uint64_t{w} * rows.bitsPerPixel + 7) / 8),
             step.x0, step.y0, step.dx, step.dy});
    };
    if (header.interlace == 0) {
        // A non-interlaced frame is one pass with step 1.
        add(width, height, {0, 0, 1, 1});
        return rows;
    }
    for (const PassStep& step : Adam7)
        add(Count(width, step.x0, step.dx), Count(height, step.y0, step.dy), step);
    return rows;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> StreamFrameSize(std::string_view bytes,
                                                                       const PngFile& file,
                                                                       const PngHeader& header,
                                                                       std::size_t s) {
    const PngStream& stream = file.streams[s];
    if (!stream.frameData)
        return std::pair{header.width, header.height};
    // Walks back from the stream's first chunk to the closest earlier fcTL; the c-- > 0 form
    // visits first - 1 down to 0.
    for (std::size_t c = stream.chunks.front(); c-- > 0;) {
        const PngChunk& chunk = file.chunks[c];
        if (chunk.type != "fcTL")
            continue;
        // An fcTL body is 26 bytes long.
        if (chunk.length != 26)
            return std::nullopt;
        // +12 skips the chunk's length, type and 4-byte sequence number, leaving width at +12 and
        // height at +16.
        const std::uint32_t width = Big32At(bytes, chunk.offset + 12);
        const std::uint32_t height = Big32At(bytes, chunk.offset + 16);
        // A frame may not be larger than the image in either direction.
        if (width == 0 || height == 0 || width > header.width || height > header.height)
            return std::nullopt;
        return std::pair{width, height};
    }
    return std::nullopt;
}

std::optional<PngRows> StreamRows(std::string_view bytes, const PngFile& file,
                                  const PngHeader& header, std::size_t s) {
    const auto size = StreamFrameSize(bytes, file, header, s);
    if (!size)
        return std::nullopt;
    PngRows rows = RowsOf(header, size->first, size->second);
    // Any other length means the rows cannot be located in this stream.
    if (rows.Total() != file.streams[s].content.size())
        return std::nullopt;
    return rows;
}

} // namespace tarvex
