// What a person would want to hear about a settings file: lines that are not
// KEY = VALUE, keys the program does not know, values it cannot take. The
// program goes on with what it understood; these only say so.
#pragma once

#include "config/settings_file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

enum class SettingKind {
    Text,          // taken as written
    Switch,        // 1 on, anything else off
    Number,        // a whole number in [low, high], else the fallback
    Priority,      // a THREAD-PRIORITY name
    PackerCommand, // a command template that needs %1 and %2
    PngFilters,    // a PNG-FILTERS name
};

struct SettingKey {
    std::string_view name; // numbered keys without their "-n"
    SettingKind kind;
    bool numbered = false; // PACKER-EXE-1 .. PACKER-EXE-999 (and the bare name)
    std::uint64_t fallback = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

// The key of [TARVEX] that `key` names (letter case ignored), or null.
const SettingKey* FindSettingKey(std::string_view key);

// The number `key` (a Number key of the table) holds in `value`, or its fallback.
std::uint64_t NumberSetting(std::string_view key, std::string_view value);

// One message per problem of the table loaded from `path`, each as
// "FILE:LINE: ...", in the shown language. Comment lines, empty lines and
// lines of other sections say nothing; lines put in by Override are not
// looked at.
std::vector<std::string> SettingsWarnings(const SettingsLines& lines, const std::string& path);

} // namespace tarvex
