// The string table's texts as QString.
#pragma once

#include "string_table.h"

#include <QString>

namespace tarvex {

inline QString UiText(int id) {
    const std::string_view text = LoadText(id);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace tarvex
