// Reading and checking the external packer definitions, and finding their
// programs on disk.
#pragma once

#include "config/app_settings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// Receives the warnings of the check, one message per call.
using MessageSink = std::function<void(const std::string& message)>;

// Numbered keys PACKER-EXE-n / PACKER-CMD-n for n = 1..999 in order, gaps
// closing up; the unnumbered pair stands in when PACKER-EXE-1 is empty.
void ReadPackerSpecs(const SettingsLines& lines, AppSettings& settings);

// The program file that `name` names: the name itself (a relative one taken
// in `programFolder`), then each folder of PATH. Only an executable regular
// file counts.
std::optional<std::string> ResolveExecutable(std::string_view name,
                                             const std::string& programFolder);
bool FindExecutable(std::string_view name, const std::string& programFolder);

// True when the main work may start. Reports settings without any packer,
// 20016 (+ settings path) for definitions that are not well formed, and
// 20004 (+ program) once for each distinct program name that is missing
// (letter case kept, as it will be started), the final step's among them.
bool ValidatePackerSpecs(const AppSettings& settings, const std::string& settingsPath,
                         const MessageSink& sink);

} // namespace tarvex
