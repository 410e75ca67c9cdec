// The order of the archive list's rows when a column header is clicked.
#pragma once

#include <string_view>

namespace tarvex {

// Compares two cell texts of `column`: ASCII letters folded, other bytes
// unsigned. The saved-bytes column (2) is padded in front with '-' to equal
// lengths, which orders grouped numbers by value and "-" below them all.
int CompareRowTexts(std::string_view a, std::string_view b, int column);

} // namespace tarvex
