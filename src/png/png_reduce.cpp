/*
 * Tries lossless smaller pixel formats for a PNG, animation frames included. ReducePng reads the
 * chunks into a Source and refuses unknown critical chunks or inconsistent PLTE and tRNS. It
 * decodes every stream into 16-bit RGBA pixels and gathers Traits over all of them to pick
 * candidate Targets: grey or colour at the fewest bits, and a sorted palette. For each candidate,
 * WriteChunks rewrites the format-bound chunks, TargetRows repacks the pixels, and a quick
 * compression compares the candidate against the file's own format measured the same way.
 * WriteFile emits the best. SamePngButPixelFormat checks that a rebuilt file differs only where
 * such a rewrite may.
 */
#include "png/png_reduce.h"

#include "png/filter_strategies.h"
#include "png/png_filters.h"
#include "png/png_layout.h"

#include <algorithm>
#include <array>
#include <libdeflate.h>
#include <map>
#include <memory>
#include <set>
#include <zlib.h>

namespace tarvex {

namespace {

constexpr std::string_view Signature{"\x89PNG\r\n\x1a\n", 8};
// The limit on pixels summed over all frames, 2^24; DecodeFrames refuses more.
constexpr std::uint64_t MostPixels = 1u << 24;
// The most palette entries; Traits counts up to one more so that exceeding this can be told.
constexpr std::size_t MostColours = 256;
// Full alpha in 16 bits.
constexpr unsigned Opaque = 65535;

// A pixel as 16-bit samples: red, green, blue, alpha from the top.
using Pixel = std::uint64_t;
unsigned Red(Pixel p) {
    return static_cast<unsigned>(p >> 48 & 0xffff);
}
unsigned Green(Pixel p) {
    return static_cast<unsigned>(p >> 32 & 0xffff);
}
unsigned Blue(Pixel p) {
    return static_cast<unsigned>(p >> 16 & 0xffff);
}
unsigned Alpha(Pixel p) {
    return static_cast<unsigned>(p & 0xffff);
}
// Packs four 16-bit samples with red highest; opaque white is all four at 0xffff.
Pixel MakePixel(std::uint64_t r, std::uint64_t g, std::uint64_t b, std::uint64_t a) {
    return r << 48 | g << 32 | b << 16 | a;
}

unsigned Big16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
}

void AppendBig16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value >> 8 & 0xff));
    out.push_back(static_cast<char>(value & 0xff));
}

void AppendBig32(std::string& out, std::uint32_t value) {
    for (const int shift : {24, 16, 8, 0})
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// What one sample of `depth` bits is in 16 bits, and back (nothing when
// the 16-bit value has no such sample).
unsigned Scale(unsigned depth) {
    // The factor that stretches a sample to 16 bits. Depth 8 gives 65535 / 255 = 257, depth 4
    // gives 4369, depth 1 gives 65535, and depth 16 gives 1.
    return 65535u / ((1u << depth) - 1);
}
// Exact only; for example, 0x8080 (32896) at depth 8 is 128, while 0x8081 has no 8-bit value.
std::optional<unsigned> Down(unsigned value16, unsigned depth) {
    const unsigned scale = Scale(depth);
    if (value16 % scale != 0)
        return std::nullopt;
    return value16 / scale;
}

// Skips the chunk's 8-byte length and type.
std::string_view Body(std::string_view bytes, const PngChunk& chunk) {
    return bytes.substr(chunk.offset + 8, chunk.length);
}

// The chunks and the format the pixels are read by.
struct Source {
    PngHeader header;
    std::string palette;                       // PLTE's body
    std::string trns;                          // tRNS's body
    // Needed because an empty tRNS body still counts as present.
    bool hasTrns = false;                      // whether a tRNS chunk is there
    // try_emplace keeps the first body when a type repeats.
    std::map<std::string, std::string> bodies; // first chunk of each type
    bool blocked = false;                      // a chunk no reduction may go past
};

// Known chunks whose meaning does not hang on the pixel format, or that
// are written anew.
bool KnownChunk(const std::string& type) {
    static const std::set<std::string> known = {
        "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "cHRM", "gAMA", "iCCP", "sBIT",
        "sRGB", "bKGD", "hIST", "pHYs", "sPLT", "eXIf", "tIME", "tEXt", "zTXt",
        "iTXt", "acTL", "fcTL", "fdAT", "oFFs", "sCAL", "sTER", "cICP"};
    return known.contains(type);
}

Source ReadSource(std::string_view bytes, const PngFile& file, const PngHeader& header) {
    Source source;
    source.header = header;
    for (const PngChunk& chunk : file.chunks) {
        // Every chunk is recorded, so later checks (Has) see what the file holds, not only what is
        // rewritten.
        source.bodies.try_emplace(chunk.type, std::string(Body(bytes, chunk)));
        // Unknown chunks not safe to copy (the fourth letter upper case)
        // may hang on the pixel format.
        if (!KnownChunk(chunk.type) && (chunk.type[3] & 0x20) == 0)
            source.blocked = true;
    }
    if (const auto plte = source.bodies.find("PLTE"); plte != source.bodies.end())
        source.palette = plte->second;
    if (const auto trns = source.bodies.find("tRNS"); trns != source.bodies.end()) {
        source.trns = trns->second;
        source.hasTrns = true;
    }
    // What decoders would read otherwise (or refuse) is left alone.
    const std::size_t entries = source.palette.size() / 3;
    if (source.palette.size() % 3 != 0 || entries > MostColours ||
        (header.colourType == 3 && (entries == 0 || entries > (1u << header.bitDepth))))
        source.blocked = true;
    if (source.hasTrns) {
        // The largest sample at the header's depth; a colour key above it blocks.
        const unsigned top = (1u << header.bitDepth) - 1;
        const std::string_view t = source.trns;
        switch (header.colourType) {
        case 0:
            source.blocked = source.blocked || t.size() != 2 || Big16(t, 0) > top;
            break;
        case 2:
            source.blocked = source.blocked || t.size() != 6 || Big16(t, 0) > top ||
                             Big16(t, 2) > top || Big16(t, 4) > top;
            break;
        case 3:
            // A palette's tRNS may not be longer than the palette.
            source.blocked = source.blocked || t.empty() || t.size() > entries;
            break;
        default:
            source.blocked = true; // beside an alpha channel
            break;
        }
    }
    return source;
}

// `s` points at one pixel's samples in file order. For example, grey 4-bit sample 5 becomes 5 *
// 4369 = 21845 in red, green and blue. The key is compared on the raw sample before scaling.
std::optional<Pixel> ToPixel(const Source& source, const unsigned* s) {
    const unsigned depth = source.header.bitDepth;
    const unsigned scale = Scale(depth);
    const std::string_view trns = source.trns;
    switch (source.header.colourType) {
    case 0: {
        const bool key = source.hasTrns && trns.size() >= 2 && Big16(trns, 0) == s[0];
        return MakePixel(s[0] * scale, s[0] * scale, s[0] * scale, key ? 0 : Opaque);
    }
    case 2: {
        const bool key = source.hasTrns && trns.size() >= 6 && Big16(trns, 0) == s[0] &&
                         Big16(trns, 2) == s[1] && Big16(trns, 4) == s[2];
        return MakePixel(s[0] * scale, s[1] * scale, s[2] * scale, key ? 0 : Opaque);
    }
    case 3: {
        // An index past the palette gives nothing, and DecodeFrames then fails as a whole.
        if (std::size_t{s[0]} * 3 + 3 > source.palette.size())
            return std::nullopt;
        const auto entry = [&](std::size_t c) {
            // An 8-bit entry times 257 fills 16 bits; for example, 0x80 becomes 0x8080.
            return static_cast<unsigned char>(source.palette[s[0] * 3 + c]) * 257u;
        };
        const unsigned alpha =
            s[0] < trns.size() ? static_cast<unsigned char>(trns[s[0]]) * 257u : Opaque;
        return MakePixel(entry(0), entry(1), entry(2), alpha);
    }
    case 4:
        return MakePixel(s[0] * scale, s[0] * scale, s[0] * scale, s[1] * scale);
    case 6:
        return MakePixel(s[0] * scale, s[1] * scale, s[2] * scale, s[3] * scale);
    default:
        return std::nullopt;
    }
}

// Packed depths are read from the high bits first. For example, at depth 2 the byte 11 01 00 10
// gives 3, 1, 0, 2.
void Unpack(const unsigned char* row, std::size_t count, unsigned depth,
            std::vector<unsigned>& out) {
    out.resize(count);
    const unsigned per = depth < 8 ? 8 / depth : 1;
    const unsigned mask = (1u << std::min(depth, 8u)) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (depth == 16)
            out[i] = unsigned{row[2 * i]} << 8 | row[2 * i + 1];
        else if (depth == 8)
            out[i] = row[i];
        else
            out[i] = row[i / per] >> (8 - depth * (i % per + 1)) & mask;
    }
}

struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PngRows rows;
    // Row-major, width * height entries.
    std::vector<Pixel> pixels; // row by row
};

std::optional<std::vector<Frame>> DecodeFrames(std::string_view bytes, const PngFile& file,
                                               const Source& source) {
    std::vector<Frame> frames;
    std::uint64_t total = 0;
    const unsigned channels = ChannelsOf(source.header.colourType);
    std::vector<unsigned> samples;
    for (std::size_t s = 0; s < file.streams.size(); ++s) {
        const auto size = StreamFrameSize(bytes, file, source.header, s);
        const auto rows = StreamRows(bytes, file, source.header, s);
        if (!size || !rows)
            return std::nullopt;
        // Summed before this frame's pixels are allocated, so an over-large file stops early.
        total += std::uint64_t{size->first} * size->second;
        if (total > MostPixels)
            return std::nullopt;
        std::string unfiltered;
        // Rows are unpacked from the unfiltered copy, which has no type bytes.
        if (!UnfilterRows(file.streams[s].content, *rows, unfiltered))
            return std::nullopt;
        // The source layout is kept so that ReducePng can measure the file's own format.
        Frame frame{size->first, size->second, *rows, {}};
        frame.pixels.assign(std::size_t{size->first} * size->second, 0);
        std::size_t at = 0;
        for (const PngPass& pass : rows->passes)
            for (std::uint32_t y = 0; y < pass.height; ++y) {
                Unpack(reinterpret_cast<const unsigned char*>(unfiltered.data() + at),
                       std::size_t{pass.width} * channels, source.header.bitDepth, samples);
                for (std::uint32_t x = 0; x < pass.width; ++x) {
                    const auto pixel = ToPixel(source, samples.data() + std::size_t{x} * channels);
                    if (!pixel)
                        return std::nullopt;
                    // Maps pass coordinates back to the frame. For example, in Adam7's second pass
                    // (x0 4, dx 8), x=1, y=0 lands at column 12, row 0.
                    frame.pixels[std::size_t{pass.y0 + y * pass.dy} * frame.width + pass.x0 +
                                 x * pass.dx] = *pixel;
                }
                // Steps by rowBytes only, since the unfiltered copy has no type bytes.
                at += pass.rowBytes;
            }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// What every pixel of every frame allows.
struct Traits {
    // opaque holds while every alpha is 65535; grey holds while red, green and blue agree in every
    // pixel.
    bool opaque = true;
    bool grey = true;
    bool eightBits = true;  // every sample's low byte equals its high byte
    unsigned greyDepth = 1; // the fewest bits every grey sample fits (when grey and eight bits)
    std::map<Pixel, std::uint64_t> colours; // up to 257 of them
};

Traits TraitsOf(const std::vector<Frame>& frames) {
    Traits traits;
    // The loop below clears entries for 1, 2 and 4 bits; greyDepth falls back to 8 when none of
    // those fit.
    std::array<bool, 4> depthFits{true, true, true, true}; // 1, 2, 4, 8 bits
    for (const Frame& frame : frames)
        for (const Pixel p : frame.pixels) {
            traits.opaque = traits.opaque && Alpha(p) == Opaque;
            traits.grey = traits.grey && Red(p) == Green(p) && Green(p) == Blue(p);
            for (const unsigned v : {Red(p), Green(p), Blue(p), Alpha(p)})
                traits.eightBits = traits.eightBits && v % 257 == 0;
            for (unsigned d = 0; d < 3; ++d)
                depthFits[d] = depthFits[d] && Red(p) % Scale(1u << d) == 0;
            // Once 257 colours are held, no pixel is counted further; that is enough to tell that
            // a palette cannot hold them.
            if (traits.colours.size() <= MostColours)
                ++traits.colours[p];
        }
    traits.greyDepth = depthFits[0] ? 1 : depthFits[1] ? 2 : depthFits[2] ? 4 : 8;
    return traits;
}

struct Target {
    // A PNG colour type: 0, 2, 3, 4 or 6.
    unsigned colour = 0;
    unsigned depth = 8;
    // Indices in TargetRows follow this order, so WriteChunks must finish appending before rows
    // are built.
    std::vector<Pixel> palette; // colour type 3: the entries in order
};

// The significant bits of the source's channels: red, green, blue, alpha.
std::optional<std::array<unsigned, 4>> SourceBits(const Source& source) {
    const auto found = source.bodies.find("sBIT");
    if (found == source.bodies.end())
        return std::nullopt;
    const std::string& b = found->second;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]) + 0u; };
    // A palette's samples have 8 bits. Types without an alpha channel report their top value as
    // alpha.
    const unsigned top = source.header.colourType == 3 ? 8 : source.header.bitDepth;
    switch (source.header.colourType) {
    case 0:
        return b.size() == 1 ? std::optional(std::array{at(0), at(0), at(0), top}) : std::nullopt;
    case 4:
        return b.size() == 2 ? std::optional(std::array{at(0), at(0), at(0), at(1)}) : std::nullopt;
    case 2:
    case 3:
        return b.size() == 3 ? std::optional(std::array{at(0), at(1), at(2), top}) : std::nullopt;
    case 6:
        return b.size() == 4 ? std::optional(std::array{at(0), at(1), at(2), at(3)}) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// The background as 16-bit RGB.
std::optional<Pixel> SourceBackground(const Source& source) {
    const auto found = source.bodies.find("bKGD");
    if (found == source.bodies.end())
        return std::nullopt;
    const std::string& b = found->second;
    const unsigned scale = Scale(source.header.bitDepth);
    switch (source.header.colourType) {
    case 0:
    case 4:
        if (b.size() != 2)
            return std::nullopt;
        // bKGD has no alpha, so alpha is left 0; WriteChunks masks alpha off before comparing.
        return MakePixel(Big16(b, 0) * scale, Big16(b, 0) * scale, Big16(b, 0) * scale, 0);
    case 2:
    case 6:
        if (b.size() != 6)
            return std::nullopt;
        return MakePixel(Big16(b, 0) * scale, Big16(b, 2) * scale, Big16(b, 4) * scale, 0);
    case 3: {
        const std::size_t index = static_cast<unsigned char>(b[0]);
        if (b.size() != 1 || index * 3 + 3 > source.palette.size())
            return std::nullopt;
        const auto c = [&](std::size_t i) {
            return static_cast<unsigned char>(source.palette[index * 3 + i]) * 257u;
        };
        return MakePixel(c(0), c(1), c(2), 0);
    }
    default:
        return std::nullopt;
    }
}

// The fewest bits that index `entries`; for example, 3 entries need 2 bits and 17 need 8.
unsigned PaletteDepth(std::size_t entries) {
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

// The chunks written anew for `target`; nothing when one cannot say the same.
struct NewChunks {
    std::string ihdr;
    // An empty member means the file's own chunk of that type, if any, is copied as it is.
    std::optional<std::string> plte, trns, bkgd, sbit, hist;
};

bool Has(const Source& source, const char* type) {
    return source.bodies.contains(type);
}

// A background or colour key at `depth`: one grey sample or three.
std::optional<std::string> ColourValue(Pixel colour, unsigned depth, bool grey) {
    std::string out;
    for (const unsigned v :
         grey ? std::vector{Red(colour)} : std::vector{Red(colour), Green(colour), Blue(colour)}) {
        const auto down = Down(v, depth);
        if (!down)
            return std::nullopt;
        AppendBig16(out, *down);
    }
    return out;
}

// May append a background entry to target.palette and raise target.depth, so it must run before
// TargetRows reads the target.
std::optional<NewChunks> WriteChunks(const Source& source, Target& target) {
    const PngHeader& from = source.header;
    const bool toGrey = target.colour == 0 || target.colour == 4;
    const bool fromGrey = from.colourType == 0 || from.colourType == 4;
    const bool toPalette = target.colour == 3;
    const bool fromPalette = from.colourType == 3;
    // A profile for colour does not fit grey; a suggested palette is not
    // the image's palette.
    if (toGrey && !fromGrey && (Has(source, "iCCP") || Has(source, "sRGB") || Has(source, "cICP")))
        return std::nullopt;
    if (toPalette && !fromPalette && Has(source, "PLTE"))
        return std::nullopt;
    NewChunks out;
    if (Has(source, "bKGD")) {
        const auto background = SourceBackground(source);
        if (!background)
            return std::nullopt;
        if (toPalette) {
            // Colours are compared without alpha, since bKGD has none.
            const Pixel wanted = *background & ~Pixel{0xffff};
            std::size_t index = 0;
            while (index < target.palette.size() &&
                   (target.palette[index] & ~Pixel{0xffff}) != wanted)
                ++index;
            // A background not among the used colours becomes an extra opaque entry, but only when
            // there is room and each sample is an exact 8-bit value (0x1234 % 257 is not 0, so it
            // fails).
            if (index == target.palette.size()) {
                if (index == MostColours || Red(wanted) % 257 || Green(wanted) % 257 ||
                    Blue(wanted) % 257)
                    return std::nullopt;
                target.palette.push_back(wanted | Opaque);
            }
            // The palette never passes 256 entries, so the index fits one byte.
            out.bkgd = std::string(1, static_cast<char>(index));
        } else {
            if (toGrey &&
                (Red(*background) != Green(*background) || Green(*background) != Blue(*background)))
                return std::nullopt;
            out.bkgd = ColourValue(*background, target.depth, toGrey);
            if (!out.bkgd)
                return std::nullopt;
        }
    }
    if (Has(source, "sBIT")) {
        const auto bits = SourceBits(source);
        if (!bits)
            return std::nullopt;
        // Palette sBIT counts bits of the 8-bit entries.
        const unsigned top = toPalette ? 8 : target.depth;
        const bool alphaKept = target.colour == 4 || target.colour == 6;
        const bool hadAlpha = from.colourType == 4 || from.colourType == 6;
        if (toGrey && ((*bits)[0] != (*bits)[1] || (*bits)[1] != (*bits)[2]))
            return std::nullopt;
        // A palette's alphas have eight bits: fewer cannot be said.
        if (toPalette && hadAlpha && (*bits)[3] != 8)
            return std::nullopt;
        std::string sbit;
        // One value for grey, three for colour or palette.
        for (std::size_t c = 0; c < (toGrey ? 1u : 3u); ++c)
            sbit.push_back(static_cast<char>((*bits)[c]));
        if (alphaKept)
            sbit.push_back(static_cast<char>((*bits)[3]));
        // Each value must be 1 to the target's depth; for example, 12 significant bits cannot go
        // into an 8-bit target.
        for (const char v : sbit)
            if (static_cast<unsigned char>(v) == 0 || static_cast<unsigned char>(v) > top)
                return std::nullopt;
        out.sbit = sbit;
    }
    if (toPalette) {
        std::string plte;
        std::string trns;
        for (const Pixel entry : target.palette) {
            for (const unsigned v : {Red(entry), Green(entry), Blue(entry)})
                plte.push_back(static_cast<char>(v / 257));
            trns.push_back(static_cast<char>(Alpha(entry) / 257));
        }
        // Trailing opaque entries may be left out of tRNS; SortedPalette puts see-through entries
        // first to keep this short.
        while (!trns.empty() && static_cast<unsigned char>(trns.back()) == 255)
            trns.pop_back();
        out.plte = plte;
        // When every entry is opaque but the file had a tRNS, one 255 entry is still written,
        // since WriteFile would otherwise copy the old body unchanged.
        if (!trns.empty() || source.hasTrns)
            out.trns = trns.empty() ? std::string(1, '\xff') : trns;
        // Each new entry takes the frequency of an old entry with the same colour and alpha, the
        // largest if several match, and 0 if none match.
        if (Has(source, "hIST")) {
            const std::string& hist = source.bodies.at("hIST");
            std::string newHist;
            for (const Pixel entry : target.palette) {
                unsigned frequency = 0;
                for (std::size_t i = 0; i * 3 + 3 <= source.palette.size(); ++i) {
                    const Pixel old = MakePixel(
                        static_cast<unsigned char>(source.palette[i * 3]) * 257u,
                        static_cast<unsigned char>(source.palette[i * 3 + 1]) * 257u,
                        static_cast<unsigned char>(source.palette[i * 3 + 2]) * 257u,
                        i < source.trns.size() ? static_cast<unsigned char>(source.trns[i]) * 257u
                                               : Opaque);
                    if (old == entry && 2 * i + 2 <= hist.size())
                        frequency = std::max(frequency, Big16(hist, 2 * i));
                }
                AppendBig16(newHist, frequency);
            }
            out.hist = newHist;
        }
    } else if (source.hasTrns) {
        // A colour key of grey or RGB: the same colour at the new depth.
        const Pixel key = [&] {
            const unsigned scale = Scale(from.bitDepth);
            const std::string_view t = source.trns;
            return from.colourType == 0
                       ? MakePixel(Big16(t, 0) * scale, Big16(t, 0) * scale, Big16(t, 0) * scale, 0)
                       : MakePixel(Big16(t, 0) * scale, Big16(t, 2) * scale, Big16(t, 4) * scale,
                                   0);
        }();
        if (toGrey && (Red(key) != Green(key) || Green(key) != Blue(key)))
            return std::nullopt;
        out.trns = ColourValue(key, target.depth, toGrey);
        if (!out.trns)
            return std::nullopt;
    }
    // The header last: a palette may have grown by the background's entry.
    if (toPalette)
        target.depth = std::max(target.depth, PaletteDepth(target.palette.size()));
    AppendBig32(out.ihdr, from.width);
    AppendBig32(out.ihdr, from.height);
    // Compression and filter methods are 0; interlacing follows the source.
    out.ihdr.push_back(static_cast<char>(target.depth));
    out.ihdr.push_back(static_cast<char>(target.colour));
    out.ihdr.push_back(0);
    out.ihdr.push_back(0);
    out.ihdr.push_back(static_cast<char>(from.interlace));
    return out;
}

// The sample values of one pixel in the target's format.
void TargetSamples(const Target& target, const std::map<Pixel, unsigned>& index, Pixel p,
                   std::vector<unsigned>& out) {
    // The division is exact because TargetsFor chose a depth that every sample fits.
    const unsigned scale = Scale(target.depth);
    switch (target.colour) {
    case 0:
        out.push_back(Red(p) / scale);
        break;
    case 4:
        out.push_back(Red(p) / scale);
        out.push_back(Alpha(p) / scale);
        break;
    case 2:
        for (const unsigned v : {Red(p), Green(p), Blue(p)})
            out.push_back(v / scale);
        break;
    case 6:
        for (const unsigned v : {Red(p), Green(p), Blue(p), Alpha(p)})
            out.push_back(v / scale);
        break;
    default:
        // Every pixel is in the index, since a palette target is offered only when all colours
        // were counted.
        out.push_back(index.at(p));
        break;
    }
}

// High bits first, the inverse of Unpack. A partial last byte is padded with zero bits: depth 2
// samples 3, 1, 2 give 0b110110, shifted left by 2 to 0b11011000.
void PackRow(const std::vector<unsigned>& samples, unsigned depth, std::string& out) {
    if (depth == 16) {
        for (const unsigned v : samples)
            AppendBig16(out, v);
        return;
    }
    if (depth == 8) {
        for (const unsigned v : samples)
            out.push_back(static_cast<char>(v));
        return;
    }
    const unsigned per = 8 / depth;
    unsigned byte = 0;
    unsigned n = 0;
    for (const unsigned v : samples) {
        byte = byte << depth | v;
        if (++n == per) {
            out.push_back(static_cast<char>(byte));
            byte = 0;
            n = 0;
        }
    }
    if (n != 0)
        out.push_back(static_cast<char>(byte << (depth * (per - n))));
}

// Each frame's unfiltered rows in the target's format.
std::vector<std::pair<PngRows, std::string>>
TargetRows(const Target& target, const PngHeader& header, const std::vector<Frame>& frames) {
    // Maps each palette entry to its position for TargetSamples.
    std::map<Pixel, unsigned> index;
    for (std::size_t i = 0; i < target.palette.size(); ++i)
        index.emplace(target.palette[i], static_cast<unsigned>(i));
    PngHeader format = header;
    format.colourType = target.colour;
    format.bitDepth = target.depth;
    std::vector<std::pair<PngRows, std::string>> out;
    std::vector<unsigned> samples;
    for (const Frame& frame : frames) {
        // The frame's rows in the new format, interlaced as the header says.
        PngRows rows = RowsOf(format, frame.width, frame.height);
        std::string pixels;
        for (const PngPass& pass : rows.passes)
            for (std::uint32_t y = 0; y < pass.height; ++y) {
                samples.clear();
                for (std::uint32_t x = 0; x < pass.width; ++x)
                    TargetSamples(target, index,
                                  frame.pixels[std::size_t{pass.y0 + y * pass.dy} * frame.width +
                                               pass.x0 + x * pass.dx],
                                  samples);
                // Pass after pass, row after row, with no type bytes: the layout that the filters
                // take.
                PackRow(samples, target.depth, pixels);
            }
        out.emplace_back(std::move(rows), std::move(pixels));
    }
    return out;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// The rows filtered as a quick guess would (none for palettes and small
// depths, the smallest sums otherwise), fast-packed: for comparing formats.
std::size_t QuickSize(libdeflate_compressor* compressor, const PngRows& rows,
                      const std::string& pixels, bool none) {
    const std::string content =
        FilterWith(none ? FilterStrategy::None : FilterStrategy::MinSum, pixels, rows);
    std::string out(libdeflate_deflate_compress_bound(compressor, content.size()), '\0');
    const std::size_t size = libdeflate_deflate_compress(compressor, content.data(), content.size(),
                                                         out.data(), out.size());
    // A failed compression falls back to the filtered content's length.
    return size == 0 ? content.size() : size;
}

std::size_t QuickTotal(libdeflate_compressor* compressor, const Target& target,
                       const std::vector<std::pair<PngRows, std::string>>& frames) {
    std::size_t total = 0;
    for (const auto& [rows, pixels] : frames)
        total += QuickSize(compressor, rows, pixels, target.colour == 3 || target.depth < 8);
    return total;
}

void AppendChunk(std::string& out, std::string_view type, std::string_view data) {
    AppendBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type);
    out.append(data);
    AppendBig32(out,
                static_cast<std::uint32_t>(crc32_z(
                    0, reinterpret_cast<const Bytef*>(out.data() + typeAt), out.size() - typeAt)));
}

// zlib at level 1; an empty result on failure, on which ReducePng gives up.
std::string Zlib(const std::string& content) {
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(content.data()),
                  static_cast<uLong>(content.size()), 1) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// The file in the target's format: the chunks written anew in their
// places, a new PLTE before the first chunk that must follow it, a new
// tRNS after it, each stream in as many chunks as before.
std::string WriteFile(std::string_view bytes, const PngFile& file, const NewChunks& chunks,
                      const std::vector<std::string>& zlibs) {
    std::string out(Signature);
    // Nothing to insert when no new PLTE is written, or when the file's own PLTE is replaced in
    // place.
    bool plteDone = !chunks.plte || std::any_of(file.chunks.begin(), file.chunks.end(),
                                                [](const PngChunk& c) { return c.type == "PLTE"; });
    bool trnsDone = !chunks.trns || std::any_of(file.chunks.begin(), file.chunks.end(),
                                                [](const PngChunk& c) { return c.type == "tRNS"; });
    // Maps each chunk to its stream; file.streams.size() marks a chunk in none.
    std::vector<std::size_t> streamOf(file.chunks.size(), file.streams.size());
    for (std::size_t s = 0; s < file.streams.size(); ++s)
        for (const std::size_t c : file.streams[s].chunks)
            streamOf[c] = s;
    for (std::size_t c = 0; c < file.chunks.size(); ++c) {
        const PngChunk& chunk = file.chunks[c];
        const std::string& type = chunk.type;
        // A new PLTE goes before the first chunk that must come after it, with a new tRNS right
        // behind it.
        if (!plteDone && (type == "tRNS" || type == "bKGD" || type == "hIST" || type == "IDAT" ||
                          type == "fcTL" || type == "IEND")) {
            AppendChunk(out, "PLTE", *chunks.plte);
            plteDone = true;
            if (!trnsDone) {
                AppendChunk(out, "tRNS", *chunks.trns);
                trnsDone = true;
            }
        }
        const auto replaced = [&]() -> const std::optional<std::string>* {
            if (type == "PLTE")
                return &chunks.plte;
            if (type == "tRNS")
                return &chunks.trns;
            if (type == "bKGD")
                return &chunks.bkgd;
            if (type == "sBIT")
                return &chunks.sbit;
            if (type == "hIST")
                return &chunks.hist;
            return nullptr;
        }();
        // IHDR is always rewritten in the target's format.
        if (type == "IHDR") {
            AppendChunk(out, "IHDR", chunks.ihdr);
        } else if (replaced != nullptr && replaced->has_value()) {
            AppendChunk(out, type, **replaced);
            if (type == "PLTE" && !trnsDone) {
                AppendChunk(out, "tRNS", *chunks.trns);
                trnsDone = true;
            }
        } else if (streamOf[c] != file.streams.size()) {
            const PngStream& stream = file.streams[streamOf[c]];
            // The whole stream is written at its first chunk; its later chunks are skipped here.
            if (stream.chunks.front() != c)
                continue;
            std::string_view zlib = zlibs[streamOf[c]];
            for (std::size_t i = 0; i < stream.chunks.size(); ++i) {
                const PngChunk& part = file.chunks[stream.chunks[i]];
                // fdAT keeps its 4-byte sequence number from the old body.
                const std::size_t skip = stream.frameData ? 4 : 0;
                const std::size_t before = part.length - skip;
                const std::size_t later = stream.chunks.size() - 1 - i;
                // Each chunk but the last takes at most its old data length, leaving a byte for
                // each later chunk; the last takes the rest. For example, three 100-byte chunks
                // and 150 bytes of zlib split as 100, 49, 1.
                const std::size_t take =
                    later == 0 ? zlib.size()
                               : std::min(before, zlib.size() - std::min(later, zlib.size()));
                std::string data(bytes.substr(part.offset + 8, skip));
                data.append(zlib.substr(0, take));
                zlib.remove_prefix(take);
                AppendChunk(out, part.type, data);
            }
        } else {
            // Copied whole: 12 bytes of length, type and CRC around the body.
            out.append(bytes.substr(chunk.offset, 12 + chunk.length));
        }
    }
    return out;
}

// Names the reductions made, joined by '+'. For example, opaque grey RGBA at 8 bits going to 1-bit
// grey gives "ALPHA+GREY+DEPTH".
std::string LabelOf(const PngHeader& from, const Target& to) {
    std::string label;
    const auto add = [&](std::string_view part) {
        label += (label.empty() ? "" : "+") + std::string(part);
    };
    const bool hadAlpha = from.colourType == 4 || from.colourType == 6;
    const bool hasAlpha = to.colour == 4 || to.colour == 6;
    // Palette sources are only offered palette targets.
    if (from.colourType == 3) {
        add("PALETTE-SORT");
    } else {
        // A palette target is not labelled ALPHA, since it keeps alpha in tRNS.
        if (hadAlpha && !hasAlpha && to.colour != 3)
            add("ALPHA");
        if ((from.colourType == 2 || from.colourType == 6) && (to.colour == 0 || to.colour == 4))
            add("GREY");
        if (to.colour == 3)
            add("PALETTE");
    }
    if (to.depth < from.bitDepth)
        add("DEPTH");
    return label;
}

// The palette of the used colours: the transparent ones first (a short
// tRNS), each group the most used first.
std::vector<Pixel> SortedPalette(const Traits& traits) {
    std::vector<std::pair<Pixel, std::uint64_t>> entries(traits.colours.begin(),
                                                         traits.colours.end());
    // stable_sort keeps the map's ascending pixel order among equal counts.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const bool aSeeThrough = Alpha(a.first) != Opaque;
        const bool bSeeThrough = Alpha(b.first) != Opaque;
        if (aSeeThrough != bSeeThrough)
            return aSeeThrough;
        return a.second > b.second;
    });
    std::vector<Pixel> palette;
    for (const auto& entry : entries)
        palette.push_back(entry.first);
    return palette;
}

std::vector<Target> TargetsFor(const Source& source, const Traits& traits) {
    const PngHeader& from = source.header;
    std::vector<Target> targets;
    // A colour key moves into the new tRNS, so keyed pixels need no alpha channel.
    const bool keyed = source.hasTrns && (from.colourType == 0 || from.colourType == 2);
    const bool noAlpha = traits.opaque || keyed;
    const unsigned wide = traits.eightBits ? 8 : 16;
    if (from.colourType != 3) {
        if (traits.grey)
            targets.push_back(
                {noAlpha ? 0u : 4u, noAlpha && traits.eightBits ? traits.greyDepth : wide, {}});
        else
            targets.push_back({noAlpha ? 2u : 6u, wide, {}});
        // Only eight-bit colours go in a palette.
        if (traits.colours.size() <= MostColours && traits.eightBits)
            targets.push_back({3, PaletteDepth(traits.colours.size()), SortedPalette(traits)});
    } else if (traits.colours.size() <= MostColours) {
        targets.push_back({3, PaletteDepth(traits.colours.size()), SortedPalette(traits)});
    }
    return targets;
}

} // namespace

std::optional<PngReduced> ReducePng(std::string_view bytes, const PngFile& file) {
    const auto header = ReadPngHeader(bytes, file);
    // Without streams there are no pixels to reduce.
    if (!header || file.streams.empty())
        return std::nullopt;
    const Source source = ReadSource(bytes, file, *header);
    if (source.blocked)
        return std::nullopt;
    const auto frames = DecodeFrames(bytes, file, source);
    if (!frames)
        return std::nullopt;
    const Traits traits = TraitsOf(*frames);
    // libdeflate at level 5, used only to measure candidates.
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(5));
    if (!compressor)
        return std::nullopt;
    // The file's own format, measured the same way.
    std::size_t best = 0;
    for (const Frame& frame : *frames) {
        std::string pixels;
        // Frame i came from stream i, since DecodeFrames adds one frame per stream in order.
        if (!UnfilterRows(file.streams[&frame - frames->data()].content, frame.rows, pixels))
            return std::nullopt;
        best += QuickSize(compressor.get(), frame.rows, pixels,
                          header->colourType == 3 || header->bitDepth < 8);
    }
    // Palette and tRNS bodies count on both sides, so an added palette must pay for itself.
    best += source.palette.size() + source.trns.size();
    std::optional<PngReduced> reduced;
    for (Target& target : TargetsFor(source, traits)) {
        // A non-palette target in the file's own format changes nothing; a palette target may
        // still re-sort.
        if (target.colour == header->colourType && target.depth == header->bitDepth &&
            target.colour != 3)
            continue;
        const auto chunks = WriteChunks(source, target);
        if (!chunks)
            continue;
        if (target.colour == 3) {
            // Same depth, palette and tRNS as the file: nothing would change.
            if (header->colourType == 3 && target.depth == header->bitDepth &&
                chunks->plte == source.palette && (!chunks->trns || *chunks->trns == source.trns))
                continue;
        }
        const auto rows = TargetRows(target, *header, *frames);
        // A PLTE or tRNS the file lacks also costs 12 bytes of chunk framing.
        const std::size_t size = QuickTotal(compressor.get(), target, rows) +
                                 (chunks->plte ? chunks->plte->size() : 0) +
                                 (chunks->trns ? chunks->trns->size() : 0) +
                                 (chunks->plte && source.palette.empty() ? 12 : 0) +
                                 (chunks->trns && !source.hasTrns ? 12 : 0);
        // Must beat the best so far, which then drops, so the last one kept is the smallest
        // measured.
        if (size >= best)
            continue;
        std::vector<std::string> zlibs;
        for (const auto& [frameRows, pixels] : rows) {
            // Written unfiltered at zlib level 1, not with the strategy used for measuring.
            zlibs.push_back(Zlib(FilterWith(FilterStrategy::None, pixels, frameRows)));
            // A failed compression drops the whole result, even an earlier winner.
            if (zlibs.back().empty())
                return std::nullopt;
        }
        best = size;
        reduced = PngReduced{WriteFile(bytes, file, *chunks, zlibs), LabelOf(*header, target)};
    }
    return reduced;
}

bool SamePngButPixelFormat(std::string_view original, const PngFile& originalFile,
                           std::string_view rebuilt, const PngFile& rebuiltFile) {
    const auto has = [](const PngFile& file, const char* type) {
        return std::any_of(file.chunks.begin(), file.chunks.end(),
                           [&](const PngChunk& c) { return c.type == type; });
    };
    // The rebuilt chunks but a PLTE or tRNS the original does not have.
    std::vector<std::size_t> kept;
    for (std::size_t c = 0; c < rebuiltFile.chunks.size(); ++c) {
        const std::string& type = rebuiltFile.chunks[c].type;
        // A PLTE or tRNS that only the rebuilt file has is skipped, so the remaining chunks line
        // up one to one.
        if ((type == "PLTE" || type == "tRNS") && !has(originalFile, type.c_str()))
            continue;
        kept.push_back(c);
    }
    if (kept.size() != originalFile.chunks.size() ||
        originalFile.streams.size() != rebuiltFile.streams.size())
        return false;
    for (std::size_t c = 0; c < kept.size(); ++c) {
        const PngChunk& before = originalFile.chunks[c];
        const PngChunk& after = rebuiltFile.chunks[kept[c]];
        if (before.type != after.type)
            return false;
        const std::string_view a = Body(original, before);
        const std::string_view b = Body(rebuilt, after);
        if (before.type == "IHDR") {
            // Width and height (the first 8 bytes) and the compression, filter and interlace bytes
            // must match; depth and colour type may differ.
            if (a.size() != 13 || b.size() != 13 || a.substr(0, 8) != b.substr(0, 8) ||
                a.substr(10) != b.substr(10))
                return false;
        } else if (before.type == "fdAT") {
            // fdAT sequence numbers must match; their data may differ.
            if (a.substr(0, 4) != b.substr(0, 4))
                return false;
        } else if (before.type != "IDAT" && before.type != "PLTE" && before.type != "tRNS" &&
                   before.type != "bKGD" && before.type != "sBIT" && before.type != "hIST" &&
                   a != b) {
            return false;
        }
    }
    // Each stream must keep its chunk count and kind, as WriteFile writes them.
    for (std::size_t s = 0; s < originalFile.streams.size(); ++s)
        if (originalFile.streams[s].chunks.size() != rebuiltFile.streams[s].chunks.size() ||
            originalFile.streams[s].frameData != rebuiltFile.streams[s].frameData)
            return false;
    // The background says the same colour.
    const auto beforeHeader = ReadPngHeader(original, originalFile);
    const auto afterHeader = ReadPngHeader(rebuilt, rebuiltFile);
    if (!beforeHeader || !afterHeader)
        return false;
    const Source before = ReadSource(original, originalFile, *beforeHeader);
    const Source after = ReadSource(rebuilt, rebuiltFile, *afterHeader);
    // Backgrounds are compared as 16-bit colours, so a palette index naming the same colour as a
    // grey or RGB value passes.
    if (Has(before, "bKGD") && SourceBackground(before) != SourceBackground(after))
        return false;
    // An original bKGD that cannot be read fails even when the rebuilt one fails the same way.
    if (Has(before, "bKGD") && !SourceBackground(before))
        return false;
    return true;
}

} // namespace tarvex
