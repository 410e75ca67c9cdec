// The window's language: Qt translators for the program's texts and for Qt's
// own (the standard buttons of message boxes), chosen by the locale.
#pragma once

#include "string_table.h"

namespace tarvex {

// Installs the translators of `language` in the application, replacing those
// installed before, and hands the core the texts of that language as the
// window shows them. Call before a window opens and while no run is under way.
// Chinese is the program's own: it needs only Qt's Chinese buttons.
void InstallTranslations(Language language);

} // namespace tarvex
