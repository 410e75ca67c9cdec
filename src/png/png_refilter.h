// A PNG stream's rows filtered anew by each strategy the level asks for,
// the results ranked by how small a fast Deflate packs them: the finalists
// the strong engines then pack.
#pragma once

#include "png/png_file.h"
#include "png/png_layout.h"
#include "png/png_options.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The label of the rows filtered as the file has them.
inline constexpr std::string_view KeptFiltersLabel = "KEEP";

struct FilteredRows {
    std::string label;   // a strategy's name, or "KEEP"
    std::string content; // the scanlines, filter-type bytes included
    std::size_t fastSize = 0;
};

// How many of the ranked results go on to libdeflate's strongest level, and
// how many of those to every engine.
struct FinalistCounts {
    std::size_t ranked = 1;
    std::size_t strong = 1;
};
FinalistCounts FinalistsFor(PngFilterLevel level);

// Content larger than this keeps its filters: each strategy holds a copy.
inline constexpr std::size_t MostRefilteredContent = 64u << 20;

// `content` (a stream's decoded bytes with rows as `rows` lays them out) and
// the same pixels filtered by each strategy of `level`, the same content
// once only, smallest fast size first, the first `keep` of them. Only the
// file's own when the rows do not undo (a filter type above 4), the content
// is too large or the level keeps the filters.
std::vector<FilteredRows> RankFilterings(std::string_view content, const PngRows& rows,
                                         PngFilterLevel level, std::size_t keep);

// The same for stream `s` of a read file; only the file's own when the
// header or the frame's size does not read.
std::vector<FilteredRows> RankStreamFilterings(std::string_view bytes, const PngFile& file,
                                               std::size_t s, PngFilterLevel level,
                                               std::size_t keep);

} // namespace tarvex
