#include "foundation/format_thousands.h"

#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace tarvex {

namespace {

std::string ReadUserThousandsSeparator() {
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0))
        return {};
    std::string separator = nl_langinfo_l(THOUSEP, user);
    freelocale(user);
    return separator.size() == 1 ? separator : std::string();
}

} // namespace

std::string UserThousandsSeparator() {
    // Read once, on the first call of any thread: the progress of every slot
    // asks for it, and the locale a program starts with stays.
    static const std::string separator = ReadUserThousandsSeparator();
    return separator;
}

std::string FormatThousands(std::int64_t number, std::string_view separator) {
    const std::string plain = std::to_string(number);
    if (separator.size() != 1)
        return plain;
    const std::size_t signLength = number < 0 ? 1 : 0;
    const std::string_view digits = std::string_view(plain).substr(signLength);
    std::string grouped;
    std::size_t taken = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (taken > 0 && taken % 3 == 0)
            grouped.insert(grouped.begin(), separator.front());
        grouped.insert(grouped.begin(), *it);
        ++taken;
    }
    return plain.substr(0, signLength) + grouped;
}

std::string FormatThousands(std::int64_t number) {
    return FormatThousands(number, UserThousandsSeparator());
}

} // namespace tarvex
