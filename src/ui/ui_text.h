// The string table's texts as the window shows them: through Qt's translation
// system, so that the window speaks the language installed by
// InstallTranslations (ui/translations.h).
#pragma once

#include "string_table.h"

#include <QCoreApplication>
#include <QString>

namespace tarvex {

// The context of the string table's texts in translations/tarvex_*.ts.
inline constexpr char TextContext[] = "StringTable";

inline QString UiText(int id) {
    const std::string_view text = LoadText(id);
    // The totals of one byte share their Chinese with the others: told apart
    // by a comment of their own in the translations.
    const bool singular = id == IDS_TOTAL_SAVED_ONE || id == IDS_TOTAL_WOULD_SAVE_ONE;
    return text.empty() ? QString()
                        : QCoreApplication::translate(TextContext, text.data(),
                                                      singular ? "one byte" : nullptr);
}

// A text that was taken from the string table as it is (a row's status).
inline QString UiText(const QString& programText) {
    return QCoreApplication::translate(TextContext, programText.toUtf8().constData());
}

} // namespace tarvex
