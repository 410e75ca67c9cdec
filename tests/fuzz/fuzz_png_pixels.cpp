// The PNG filter and reduction code on images built from arbitrary bytes:
// the first bytes choose the pixel format, the interlacing, the size, the
// palette and tRNS lengths, the rest are the scanlines (every filter type
// byte taken modulo 5), wrapped into a PNG with right CRCs. Nothing may
// crash, leak or run away with memory; every strategy's rows undo to the
// same pixels; a reduced file reads, keeps its chunks as they must stand
// and shows the same pixels by libpng whenever libpng reads the original.
#include "png/png_file.h"
#include "png/png_filters.h"
#include "png/png_layout.h"
#include "png/png_pixels.h"
#include "png/png_reduce.h"
#include "png/png_refilter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <zlib.h>

namespace {

// Writes the value most significant byte first, the order PNG uses for lengths and sizes: 13
// becomes 00 00 00 0d.
void AppendBig32(std::string& out, std::uint32_t value) {
    for (const int shift : {24, 16, 8, 0})
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// Builds a whole chunk: the length counts only the data, and the CRC covers the type and the data,
// from typeAt to the end, but not the length.
void AppendChunk(std::string& out, std::string_view type, std::string_view data) {
    AppendBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type);
    out.append(data);
    AppendBig32(out,
                static_cast<std::uint32_t>(crc32_z(
                    0, reinterpret_cast<const Bytef*>(out.data() + typeAt), out.size() - typeAt)));
}

struct Format {
    unsigned colour, depth;
};
// Each pair is a colour type and a bit depth that PNG allows together, so the header is always a
// legal combination.
constexpr Format Formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                              {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvex;
    // The first six bytes are choices; the scanlines come from byte 6 on.
    if (size < 6)
        return 0;
    const Format format = Formats[data[0] % std::size(Formats)];
    const unsigned interlace = data[1] & 1;
    // The low bit of data[1] is the interlace flag, and the other seven give a width from 1 to 40.
    const std::uint32_t width = 1 + (data[1] >> 1) % 40;
    const std::uint32_t height = 1 + data[2] % 40;
    // From 1 to 256 entries, the range PLTE may hold.
    const unsigned paletteEntries = 1 + data[3];
    // A data[4] that is a multiple of 8 means no tRNS. Otherwise the length is a multiple of 3
    // from 3 to 21: data[4] = 10 gives 2 * 3 = 6. Only palette images use this length.
    const unsigned trnsLength = data[4] % 8 == 0 ? 0 : data[4] % 8 * 3;
    std::string_view rest(reinterpret_cast<const char*>(data) + 6, size - 6);

    PngHeader header{width, height, format.depth, format.colour, interlace};
    const PngRows rows = RowsOf(header, width, height);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    AppendBig32(ihdr, width);
    AppendBig32(ihdr, height);
    ihdr += {static_cast<char>(format.depth), static_cast<char>(format.colour), 0, 0,
             static_cast<char>(interlace)};
    AppendChunk(png, "IHDR", ihdr);
    if (data[5] & 1)
        AppendChunk(png, "sBIT", std::string(ChannelsOf(format.colour) == 1 ? 1 : 3, '\x04'));
    if (format.colour == 3) {
        std::string palette;
        for (unsigned i = 0; i < paletteEntries * 3; ++i)
            palette.push_back(static_cast<char>(i * 37 + data[5]));
        AppendChunk(png, "PLTE", palette);
    }
    // Colour types 4 and 6 carry their own alpha, so they get no tRNS. Grey takes 2 bytes and RGB
    // 6; below 16 bits the mask turns every byte to zero.
    if (trnsLength != 0 && format.colour != 4 && format.colour != 6) {
        const std::size_t length = format.colour == 3 ? trnsLength : format.colour == 0 ? 2 : 6;
        std::string trns(length, '\0');
        for (std::size_t i = 0; i < length && i < rest.size(); ++i)
            trns[i] = format.colour == 3
                          ? rest[i]
                          : static_cast<char>(rest[i] & (format.depth == 16 ? 0xff : 0));
        AppendChunk(png, "tRNS", trns);
    }
    // An all-zero background sized to the format: 1 byte for a palette index, 6 for three
    // channels, 2 otherwise.
    if (data[5] & 2)
        AppendChunk(png, "bKGD",
                    format.colour == 3               ? std::string(1, '\0')
                    : ChannelsOf(format.colour) >= 3 ? std::string(6, '\0')
                                                     : std::string(2, '\0'));
    // Repeats the rest cyclically until it fills every row of every pass, or uses zeros when there
    // is no rest.
    std::string scanlines;
    for (std::size_t i = 0; scanlines.size() < rows.Total(); ++i)
        scanlines.push_back(rest.empty() ? '\0' : rest[i % rest.size()]);
    std::size_t at = 0;
    // Each row starts with its filter type byte; taking it modulo 5 keeps it within the five
    // defined filters. The step is the row's bytes plus that byte.
    for (const PngPass& pass : rows.passes)
        for (std::uint32_t y = 0; y < pass.height; ++y) {
            scanlines[at] = static_cast<char>(static_cast<unsigned char>(scanlines[at]) % 5);
            at += pass.rowBytes + 1;
        }
    uLongf packedSize = compressBound(static_cast<uLong>(scanlines.size()));
    std::string packed(packedSize, '\0');
    // A zlib stream at level 1, which is the form IDAT holds.
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef*>(scanlines.data()),
              static_cast<uLong>(scanlines.size()), 1);
    packed.resize(packedSize);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", "");

    PngFile file;
    // The file is built to be valid, so any read failure is a fault.
    if (ReadPng(png, 1u << 24, file) != PngProblem::None)
        abort();
    std::string pixels;
    // The original rows unfiltered give the reference pixels, and each of up to 20 ranked
    // filterings must undo to exactly those pixels.
    if (!UnfilterRows(file.streams[0].content, rows, pixels))
        abort();
    for (const FilteredRows& filtered :
         RankFilterings(file.streams[0].content, rows, PngFilterLevel::All, 20)) {
        std::string again;
        if (!UnfilterRows(filtered.content, rows, again) || again != pixels)
            abort();
    }
    // This is decided on the original, so pixels are compared only when libpng can decode it.
    const bool libpngReads = DecodePngFrames(png, file).has_value();
    if (const auto reduced = ReducePng(png, file)) {
        PngFile reducedFile;
        if (ReadPng(reduced->bytes, 1u << 26, reducedFile) != PngProblem::None ||
            !SamePngButPixelFormat(png, file, reduced->bytes, reducedFile))
            abort();
        if (libpngReads && !SamePngPixels(png, file, reduced->bytes, reducedFile))
            abort();
    }
    return 0;
}
