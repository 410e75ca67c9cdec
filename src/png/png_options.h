// What may change in a PNG beside its Deflate streams: how its rows are
// filtered, and whether its pixel format may be reduced.
#pragma once

#include <optional>
#include <string_view>

namespace tarvex {

// How many ways of filtering the rows anew are tried: none (the file's own
// filters kept), a few, the usual set, every one with more finalists.
enum class PngFilterLevel { Keep, Few, Choose, All };

// The PNG-FILTERS values: "KEEP", "FEW", "CHOOSE", "ALL" (letter case ignored).
std::optional<PngFilterLevel> PngFilterLevelFromName(std::string_view name);

struct PngOptions {
    PngFilterLevel filters = PngFilterLevel::Choose;
    bool reduce = false; // lossless colour type, palette and bit depth reductions
};

} // namespace tarvex
