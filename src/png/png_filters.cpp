/*
 * Undoes and reapplies PNG's per-row filters over a stream's decoded bytes laid out as PngRows
 * describes. UnfilterRows copies each row, without its leading type byte, into `pixels` and
 * reverses the filter in place against the previous reconstructed row. FilterRows walks the same
 * layout the other way: it writes the type byte from `types`, then the filtered bytes.
 * FilterTypesOf reads back only the type bytes. All three step through passes, then rows, in the
 * same order, so a row index counted over all passes names the same row in each.
 */
#include "png/png_filters.h"

#include <cstdlib>
#include <vector>

namespace tarvex {

namespace {

// Picks whichever of left (a), above (b) and upper-left (c) lies nearest to a + b - c, preferring
// a, then b, on ties. For example, a=10, b=20, c=15 gives p=15, pa=5, pb=5, pc=0, so c (15) is
// chosen.
unsigned char Paeth(unsigned a, unsigned b, unsigned c) {
    const int p = static_cast<int>(a + b) - static_cast<int>(c);
    const int pa = std::abs(p - static_cast<int>(a));
    const int pb = std::abs(p - static_cast<int>(b));
    const int pc = std::abs(p - static_cast<int>(c));
    if (pa <= pb && pa <= pc)
        return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

// Row `row` of `out` (a filtered row) undone in place against `above`.
void UnfilterRow(unsigned type, unsigned char* row, const unsigned char* above,
                 std::size_t rowBytes, std::size_t bpp) {
    // Bytes closer than bpp to the row start have no left or upper-left neighbour, and those
    // neighbours count as 0.
    for (std::size_t i = 0; i < rowBytes; ++i) {
        // The loop must run upward: row[i - bpp] has already been restored earlier in this loop,
        // which is what lets the row be undone in place.
        const unsigned a = i >= bpp ? row[i - bpp] : 0;
        const unsigned b = above[i];
        const unsigned c = i >= bpp ? above[i - bpp] : 0;
        unsigned predictor = 0;
        switch (type) {
        case 1:
            predictor = a;
            break;
        case 2:
            predictor = b;
            break;
        case 3:
            // The sum is taken in unsigned before halving, so it cannot wrap at 8 bits; for
            // example, a=200 and b=100 give 150.
            predictor = (a + b) / 2;
            break;
        case 4:
            predictor = Paeth(a, b, c);
            break;
        // Type 0 and any other value add nothing. UnfilterRows rejects types above 4 before
        // calling.
        default:
            break;
        }
        // Adds modulo 256; for example, a stored 250 with predictor 10 restores 4.
        row[i] = static_cast<unsigned char>(row[i] + predictor);
    }
}

} // namespace

void FilterRow(unsigned type, const unsigned char* row, const unsigned char* above,
               std::size_t rowBytes, std::size_t bpp, unsigned char* out) {
    for (std::size_t i = 0; i < rowBytes; ++i) {
        // Neighbours come from the unfiltered `row`, not from `out`, so the predictor matches what
        // UnfilterRow rebuilds.
        const unsigned a = i >= bpp ? row[i - bpp] : 0;
        const unsigned b = above[i];
        const unsigned c = i >= bpp ? above[i - bpp] : 0;
        unsigned predictor = 0;
        switch (type) {
        case 1:
            predictor = a;
            break;
        case 2:
            predictor = b;
            break;
        case 3:
            predictor = (a + b) / 2;
            break;
        case 4:
            predictor = Paeth(a, b, c);
            break;
        default:
            break;
        }
        // Subtracts modulo 256, the inverse of UnfilterRow's addition.
        out[i] = static_cast<unsigned char>(row[i] - predictor);
    }
}

bool UnfilterRows(std::string_view content, const PngRows& rows, std::string& pixels) {
    // `pixels` is emptied even when the call then fails.
    pixels.clear();
    // An exact length match (one type byte plus rowBytes per row) keeps every content[at] and
    // substr below inside `content`.
    if (content.size() != rows.Total())
        return false;
    pixels.reserve(content.size());
    std::size_t at = 0;
    for (const PngPass& pass : rows.passes) {
        // A pass's first row filters against zeros, so passes are undone independently of each
        // other.
        const std::vector<unsigned char> zeros(pass.rowBytes, 0);
        for (std::uint32_t y = 0; y < pass.height; ++y) {
            const unsigned type = static_cast<unsigned char>(content[at]);
            if (type >= FilterTypes)
                return false;
            const std::size_t start = pixels.size();
            // The row is appended before it is undone, so the row above sits, already restored,
            // exactly rowBytes earlier.
            pixels.append(content.substr(at + 1, pass.rowBytes));
            // The pointer is taken after the append, since appending may move the string's buffer.
            auto* row = reinterpret_cast<unsigned char*>(pixels.data() + start);
            const unsigned char* above = y == 0 ? zeros.data() : row - pass.rowBytes;
            UnfilterRow(type, row, above, pass.rowBytes, rows.bytesPerPixel);
            // Skips the type byte and the row just read.
            at += pass.rowBytes + 1;
        }
    }
    return true;
}

std::string FilterRows(std::string_view pixels, const PngRows& rows,
                       const std::basic_string<unsigned char>& types) {
    std::string out;
    // Total counts the type bytes too, so it equals the output's final length.
    out.reserve(static_cast<std::size_t>(rows.Total()));
    std::size_t at = 0;
    std::size_t r = 0;
    for (const PngPass& pass : rows.passes) {
        const std::vector<unsigned char> zeros(pass.rowBytes, 0);
        // r counts rows over all passes, so `types` needs an entry for every row of every pass.
        for (std::uint32_t y = 0; y < pass.height; ++y, ++r) {
            const auto* row = reinterpret_cast<const unsigned char*>(pixels.data() + at);
            // The row above is read from the unfiltered input, matching what UnfilterRows
            // rebuilds.
            const unsigned char* above = y == 0 ? zeros.data() : row - pass.rowBytes;
            out.push_back(static_cast<char>(types[r]));
            const std::size_t start = out.size();
            // Grown before FilterRow writes, with the data pointer taken after the resize.
            out.resize(start + pass.rowBytes);
            FilterRow(types[r], row, above, pass.rowBytes, rows.bytesPerPixel,
                      reinterpret_cast<unsigned char*>(out.data() + start));
            at += pass.rowBytes;
        }
    }
    return out;
}

std::basic_string<unsigned char> FilterTypesOf(std::string_view content, const PngRows& rows) {
    std::basic_string<unsigned char> types;
    std::size_t at = 0;
    for (const PngPass& pass : rows.passes)
        for (std::uint32_t y = 0; y < pass.height; ++y) {
            // Reads each row's leading byte, then jumps past the row; `content` must be as long as
            // the layout.
            types.push_back(static_cast<unsigned char>(content[at]));
            at += pass.rowBytes + 1;
        }
    return types;
}

} // namespace tarvex
