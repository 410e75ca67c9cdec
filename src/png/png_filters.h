// PNG's five row filters (none, sub, up, average, Paeth) and their undoing:
// a stream's decoded bytes as the rows' pixel bytes without their
// filter-type bytes, and those rows filtered again with a chosen type per row.
#pragma once

#include "png/png_layout.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex {

inline constexpr unsigned FilterTypes = 5;

// Row `row` (rowBytes long) filtered with `type` against the row above
// (`above`, all zeros for a pass's first row) into `out`, bpp bytes per pixel.
void FilterRow(unsigned type, const unsigned char* row, const unsigned char* above,
               std::size_t rowBytes, std::size_t bpp, unsigned char* out);

// The rows' bytes without filtering, pass after pass, row after row, no
// filter-type bytes; false when a row has a type above 4.
bool UnfilterRows(std::string_view content, const PngRows& rows, std::string& pixels);

// The scanlines of `pixels` (as UnfilterRows gives them) with row r of the
// passes, counted over all passes, filtered with types[r].
std::string FilterRows(std::string_view pixels, const PngRows& rows,
                       const std::basic_string<unsigned char>& types);

// The filter type of each row of `content`, over all passes.
std::basic_string<unsigned char> FilterTypesOf(std::string_view content, const PngRows& rows);

} // namespace tarvex
