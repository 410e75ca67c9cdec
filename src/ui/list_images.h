// The five 14x14 pictures of the archive list, in their fixed order: green,
// yellow and red discs for rows, up and down triangles for sorted headers.
#pragma once

#include <QIcon>
#include <string_view>

namespace tarvex {

inline constexpr int ListImageSize = 14;

enum ListImage {
    ImageSaved = 0,
    ImageNothingSaved = 1,
    ImageError = 2,
    ImageUp = 3,
    ImageDown = 4
};

QIcon ListIcon(ListImage image);
// The row's picture from its saved-bytes text: "-" red, "0" yellow, else green.
ListImage RowImage(std::string_view savedText);
QIcon ProgramIcon();

} // namespace tarvex
