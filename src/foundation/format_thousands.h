// Decimal numbers with the user's thousands separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex {

// The separator of the user's LC_NUMERIC locale, read once for the program.
// Empty when the locale has none or when it is longer than one byte (the
// number is then shown plain).
std::string UserThousandsSeparator();

// Groups the digits in threes from the right; the sign never gets a
// separator of its own ("-123,456").
std::string FormatThousands(std::int64_t number, std::string_view separator);
std::string FormatThousands(std::int64_t number);

} // namespace tarvex
