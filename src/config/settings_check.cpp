/*
 * Checks a loaded settings table against a fixed table of known keys and turns each problem into a
 * "path:line: text" message, without changing what the program reads. FindSettingKey matches a key
 * by name regardless of letter case, and also matches the numbered forms of the PACKER keys.
 * NumberSetting decodes a value within the key's range or gives the key's fallback.
 * SettingsWarnings walks the lines once, keeping track of whether it is before any section or
 * inside the first [TARVEX]-style section. It then reports malformed lines, keys outside any
 * section, unknown keys and repeated keys, and passes each remaining value to ValueProblem.
 */
#include "config/settings_check.h"

#include "config/app_settings.h"
#include "string_table.h"

#include <cstdio>
#include <set>

namespace tarvex {

namespace {

// The high bound for keys whose upper range is open; ValueProblem prints it as a decimal literal.
constexpr std::uint64_t NoLimit = UINT64_MAX;

// Each entry gives name, kind, numbered, fallback, low and high; FindSettingKey stops at the first
// match in this order. For example, 16u << 20 is 16777216, and the MEMORY-BUDGET high of 1u << 24
// is 16777216 MiB.
constexpr SettingKey Keys[] = {
    {"PACKER-EXE", SettingKind::Text, true},
    {"PACKER-CMD", SettingKind::PackerCommand, true},
    {"FINALSTEP-EXE", SettingKind::Text},
    {"FINALSTEP-CMD", SettingKind::Text},
    {"THREAD-PRIORITY", SettingKind::Priority},
    {"WORK-RECURSIVE", SettingKind::Switch},
    {"SKIP-INTERNZIP", SettingKind::Switch},
    {"LOGFILE", SettingKind::Switch},
    {"NOBEEP", SettingKind::Switch},
    {"SETCURRENTTIME", SettingKind::Switch},
    {"SHOWPACKERWINDOW", SettingKind::Switch},
    {"SKIPREADONLY", SettingKind::Switch},
    {"SKIPARCHIVE", SettingKind::Switch},
    {"SETCURRENTREADONLY", SettingKind::Switch},
    {"MARK-UNCHANGED", SettingKind::Switch},
    {"KEEP-EXTRA", SettingKind::Switch},
    {"KEEP-ORDER", SettingKind::Switch},
    {"INTERN-LIBDEFLATE", SettingKind::Switch},
    {"INTERN-ZOPFLI", SettingKind::Switch},
    {"INTERN-OPTIMAL", SettingKind::Switch},
    {"INTERN-BLOCKS", SettingKind::Switch},
    {"DEEP", SettingKind::Switch},
    {"PNG-FILTERS", SettingKind::PngFilters},
    {"PNG-REDUCE", SettingKind::Switch},
    {"ZOPFLI-ITERATIONS", SettingKind::Number, false, 15, 1, 1000000},
    {"ZOPFLI-MAXSIZE", SettingKind::Number, false, 16u << 20, 0, NoLimit},
    {"ZOPFLI-SKIP-GAIN", SettingKind::Number, false, 10, 0, 1000},
    {"OPTIMAL-ITERATIONS", SettingKind::Number, false, 15, 1, 1000000},
    {"OPTIMAL-MAXSIZE", SettingKind::Number, false, 16u << 20, 0, NoLimit},
    {"ENGINE-THREADS", SettingKind::Number, false, 0, 0, 1024},
    // MiB; 0: half the machine's memory, at most 4 GiB.
    {"MEMORY-BUDGET", SettingKind::Number, false, 0, 0, 1u << 24},
    // Up to about 31 years, so that the limit in milliseconds never wraps.
    {"PACKER-TIMEOUT", SettingKind::Number, false, 0, 0, 999999999},
    {"PACKER-TIME-FACTOR", SettingKind::Number, false, 50, 0, 1000000},
    {"PACKER-TIME-FLOOR", SettingKind::Number, false, 120, 0, 999999999},
    {"ARCHIVE-TYPES", SettingKind::Text},
};

// "-1" .. "-999" without leading zeros.
bool IsPackerNumber(std::string_view suffix) {
    // At least one digit and at most three after the dash, and the first digit is not zero: "-12"
    // passes, while "-0", "-012", "-1000" and "-" fail.
    if (suffix.size() < 2 || suffix.size() > 4 || suffix[0] != '-' || suffix[1] == '0')
        return false;
    for (const char c : suffix.substr(1))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Formats a message as "FILE:LINE: text", for example "tarvex.ini:7: ...".
std::string Located(const std::string& path, std::size_t line, const std::string& text) {
    return path + ":" + std::to_string(line) + ": " + text;
}

// What is wrong with `value` for `key`; empty when nothing is.
std::string ValueProblem(const SettingKey& key, std::string_view value) {
    // Switch accepts only "1" or "0". Priority accepts any name that ThreadPriorityFromName maps
    // to nonzero, and "NORMAL" is allowed separately. A PngFilters value must equal one of
    // PngFilterNames. A PackerCommand must contain both "%1" and "%2" somewhere.
    switch (key.kind) {
    case SettingKind::Text:
        return {};
    case SettingKind::Switch:
        return value == "1" || value == "0" ? std::string() : Shown(IDS_SETTINGS_BAD_SWITCH);
    case SettingKind::Priority:
        return ThreadPriorityFromName(value) != 0 || EqualsNoCase(value, "NORMAL")
                   ? std::string()
                   : Shown(IDS_SETTINGS_BAD_PRIORITY);
    case SettingKind::PngFilters:
        for (const std::string_view known : PngFilterNames)
            if (EqualsNoCase(value, known))
                return {};
        return Shown(IDS_SETTINGS_BAD_PNG_FILTERS);
    case SettingKind::PackerCommand:
        return value.find("%1") != std::string_view::npos &&
                       value.find("%2") != std::string_view::npos
                   ? std::string()
                   : Shown(IDS_SETTINGS_BAD_COMMAND);
    case SettingKind::Number:
        break;
    }
    // The value is decoded twice, once with high and once with low as the fallback. A value that
    // was rejected returns each fallback in turn, while a value that was taken returns the same
    // number both times. For ZOPFLI-ITERATIONS, "0" gives 1000000 and then 1, so it is reported.
    // "1000000" gives 1000000 twice, so the second call differs from low and the value passes.
    if (DecodeNumber(value, key.high, key.low, key.high) != key.high ||
        DecodeNumber(value, key.low, key.low, key.high) != key.low)
        return {}; // in range (whichever fallback, the same number came back)
    // The message format from the string table receives low, high and fallback as three strings;
    // snprintf cuts anything past 255 bytes.
    char text[256];
    const std::string low = std::to_string(key.low);
    const std::string high =
        key.high == NoLimit ? "18446744073709551615" : std::to_string(key.high);
    const std::string fallback = std::to_string(key.fallback);
    std::snprintf(text, sizeof text, ShownText(IDS_SETTINGS_BAD_NUMBER).data(), low.c_str(),
                  high.c_str(), fallback.c_str());
    return text;
}

// Folds only ASCII letters, so "packer-exe-1" and "PACKER-EXE-1" count as the same key when
// repeats are checked.
std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

} // namespace

// For each entry, the bare name is tried first, then the name followed by a packer number.
// "Packer-Exe-7" finds PACKER-EXE, and "PACKER-EXE-07" finds nothing.
const SettingKey* FindSettingKey(std::string_view key) {
    for (const SettingKey& known : Keys) {
        if (EqualsNoCase(key, known.name))
            return &known;
        if (known.numbered && StartsWithNoCase(key, known.name) &&
            IsPackerNumber(key.substr(known.name.size())))
            return &known;
    }
    return nullptr;
}

// Gives 0, not a fallback, for a key that is unknown or is not a Number.
std::uint64_t NumberSetting(std::string_view key, std::string_view value) {
    const SettingKey* known = FindSettingKey(key);
    if (!known || known->kind != SettingKind::Number)
        return 0;
    return DecodeNumber(value, known->fallback, known->low, known->high);
}

std::vector<std::string> SettingsWarnings(const SettingsLines& lines, const std::string& path) {
    std::vector<std::string> warnings;
    bool beforeAnySection = true;
    bool inOwnSection = false;
    bool ownSectionSeen = false;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines.Line(i);
        const std::size_t number = lines.LineNumber(i);
        if (line.starts_with('[')) {
            beforeAnySection = false;
            // The first section of that name is the one read.
            inOwnSection = !ownSectionSeen && StartsWithNoCase(line, SettingsSection);
            ownSectionSeen = ownSectionSeen || inOwnSection;
            continue;
        }
        // Lines put in by Override carry number 0 and are skipped. Lines before the first section
        // are still examined, so that they can be reported below.
        if (number == 0 || (!beforeAnySection && !inOwnSection))
            continue;
        const std::string_view key = SettingsKeyOf(line);
        // Before any section, a line without a key is reported as not KEY = VALUE. A line with a
        // key is reported as lying outside a section, and its key is not looked up.
        if (key.empty()) {
            warnings.push_back(Located(path, number, Shown(IDS_SETTINGS_NOT_KEY_VALUE) + line));
            continue;
        }
        if (beforeAnySection) {
            warnings.push_back(Located(path, number, Shown(IDS_SETTINGS_OUTSIDE_SECTION) + line));
            continue;
        }
        const SettingKey* known = FindSettingKey(key);
        if (!known) {
            warnings.push_back(
                Located(path, number, Shown(IDS_SETTINGS_UNKNOWN_KEY) + std::string(key)));
            continue;
        }
        // Only the first line of a key is checked; Value also reads the first one, so a later
        // duplicate is reported and its value is ignored.
        if (!seen.insert(UpperAscii(key)).second) {
            warnings.push_back(Located(path, number, Shown(IDS_SETTINGS_REPEATED) + line));
            continue;
        }
        // The key is not empty, so the line holds a '=' and find does not return npos here.
        const std::string_view value =
            TrimSettingsSpace(std::string_view(line).substr(line.find('=') + 1));
        // An empty value stands for the key's default, or, for a packer, none.
        if (value.empty())
            continue;
        const std::string problem = ValueProblem(*known, value);
        if (!problem.empty())
            warnings.push_back(Located(
                path, number, std::string(key) + " = " + std::string(value) + ": " + problem));
    }
    return warnings;
}

} // namespace tarvex
