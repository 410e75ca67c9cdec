// Lines that fit the terminal: their width in columns (wide characters take
// two) and the ways to shorten them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvex {

// The columns `text` (UTF-8) takes on a terminal: East Asian wide and
// full-width characters two, combining marks none, any other character and
// any byte that is no valid UTF-8 one.
std::size_t DisplayWidth(std::string_view text);

// `text` cut at its end to at most `columns` columns, never inside a character.
std::string CutToWidth(std::string_view text, std::size_t columns);

// `text` in at most `columns` columns: what follows its label (up to the
// first ": ", a path as a rule) loses its middle to "...", so that the
// file's name at the end stays in sight.
std::string ElideToWidth(std::string_view text, std::size_t columns);

// The columns of the terminal on `fd`; 0 when it is none or does not say.
std::size_t TerminalColumns(int fd);

} // namespace tarvex
