#include "ui/translations.h"

#include "ui/ui_text.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <vector>

namespace tarvex {

namespace {

std::vector<std::unique_ptr<QTranslator>>& Installed() {
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

void Install(const QString& name, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    // A missing file leaves that part in the texts' own language.
    if (translator->load(name, folder) && QCoreApplication::installTranslator(translator.get()))
        Installed().push_back(std::move(translator));
}

} // namespace

void InstallTranslations(Language language) {
    for (const auto& translator : Installed())
        QCoreApplication::removeTranslator(translator.get());
    Installed().clear();
    if (language == Language::Chinese)
        Install("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    else
        Install("tarvex_en", ":/i18n");

    // The worker composes the action line and the statistics in the core;
    // they come from the same translations as the window's own texts.
    std::map<int, std::string> texts;
    for (const int id : TextIds())
        texts[id] = UiText(id).toStdString();
    SetShownLanguage(language);
    SetShownTexts(std::move(texts));
}

} // namespace tarvex
