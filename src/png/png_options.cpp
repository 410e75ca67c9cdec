/*
 * Turns a PNG-FILTERS value into a PngFilterLevel, upper-casing it first so that "few" and "Few"
 * both give Few; any other name gives nothing.
 */
#include "png/png_options.h"

#include <cctype>
#include <string>

namespace tarvex {

std::optional<PngFilterLevel> PngFilterLevelFromName(std::string_view name) {
    std::string upper;
    for (const char c : name)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (upper == "KEEP")
        return PngFilterLevel::Keep;
    if (upper == "FEW")
        return PngFilterLevel::Few;
    if (upper == "CHOOSE")
        return PngFilterLevel::Choose;
    if (upper == "ALL")
        return PngFilterLevel::All;
    return std::nullopt;
}

} // namespace tarvex
