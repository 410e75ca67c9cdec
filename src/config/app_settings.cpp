/*
 * Turns the lines of the settings section into an AppSettings value. The path overload loads a
 * SettingsLines table, records the program folder and passes the table to the table overload. That
 * overload reads the packer list through ReadPackerSpecs first, then every other key. Small
 * decoders give each key its meaning: switches are on only for "1", numbers go through
 * NumberSetting, and PNG filter and thread priority names are matched without regard to letter
 * case. The table overload leaves workFolder, logFolder, outputFolder, outputNames and
 * zopfliBaseIterations untouched.
 */
#include "config/app_settings.h"

#include "config/packer_specs.h"
#include "config/settings_check.h"

namespace tarvex {

// The table's own upper-case spelling is returned, so "few" gives "FEW", and empty or unknown
// names give "CHOOSE".
std::string PngFiltersFromName(std::string_view name) {
    for (const std::string_view known : PngFilterNames)
        if (EqualsNoCase(name, known))
            return std::string(known);
    return std::string(PngFilterNames[0]);
}

bool DecodeSwitch(std::string_view value) {
    // Values such as "true", "yes" or " 1" are all off.
    return value == "1";
}

void ReadAppSettings(SettingsLines& lines, AppSettings& settings) {
    // This runs first; it clears and refills packers and sets sectionFound.
    ReadPackerSpecs(lines, settings);
    // Every key is looked up in the same section.
    auto value = [&lines](std::string_view key) { return lines.Value(SettingsSection, key); };
    settings.finalStep.executable = value("FINALSTEP-EXE");
    settings.finalStep.commandTemplate = value("FINALSTEP-CMD");
    const std::string priority = value("THREAD-PRIORITY");
    // A non-empty value is stored as written; its meaning comes later from ThreadPriorityFromName,
    // where "NORMAL" and unknown names both give 0.
    settings.threadPriority = priority.empty() ? "NORMAL" : priority;
    settings.workRecursive = DecodeSwitch(value("WORK-RECURSIVE"));
    settings.skipInternZip = DecodeSwitch(value("SKIP-INTERNZIP"));
    settings.logFile = DecodeSwitch(value("LOGFILE"));
    settings.noBeep = DecodeSwitch(value("NOBEEP"));
    settings.setCurrentTime = DecodeSwitch(value("SETCURRENTTIME"));
    settings.showPackerWindow = DecodeSwitch(value("SHOWPACKERWINDOW"));
    settings.skipReadOnly = DecodeSwitch(value("SKIPREADONLY"));
    settings.skipArchive = DecodeSwitch(value("SKIPARCHIVE"));
    settings.setCurrentReadOnly = DecodeSwitch(value("SETCURRENTREADONLY"));
    settings.markUnchanged = DecodeSwitch(value("MARK-UNCHANGED"));
    // On unless switched off: dropping changes what extractors see.
    const std::string keepExtra = value("KEEP-EXTRA");
    // Any non-empty value other than "1", such as "0" or "yes", turns it off.
    settings.keepExtra = keepExtra.empty() || DecodeSwitch(keepExtra);
    settings.keepOrder = DecodeSwitch(value("KEEP-ORDER"));
    settings.internLibdeflate = DecodeSwitch(value("INTERN-LIBDEFLATE"));
    settings.internZopfli = DecodeSwitch(value("INTERN-ZOPFLI"));
    // Each number is taken from NumberSetting with its key, then narrowed by cast for the int and
    // unsigned fields.
    const auto number = [&value](std::string_view key) { return NumberSetting(key, value(key)); };
    settings.zopfliIterations = static_cast<int>(number("ZOPFLI-ITERATIONS"));
    settings.zopfliMaxSize = number("ZOPFLI-MAXSIZE");
    settings.zopfliSkipGain = static_cast<unsigned>(number("ZOPFLI-SKIP-GAIN"));
    settings.internOptimal = DecodeSwitch(value("INTERN-OPTIMAL"));
    settings.optimalIterations = static_cast<int>(number("OPTIMAL-ITERATIONS"));
    settings.optimalMaxSize = number("OPTIMAL-MAXSIZE");
    settings.internBlocks = DecodeSwitch(value("INTERN-BLOCKS"));
    settings.deep = DecodeSwitch(value("DEEP"));
    settings.pngFilters = PngFiltersFromName(value("PNG-FILTERS"));
    settings.pngReduce = DecodeSwitch(value("PNG-REDUCE"));
    settings.engineThreads = static_cast<unsigned>(number("ENGINE-THREADS"));
    settings.memoryBudget = number("MEMORY-BUDGET");
    settings.packerTimeout = number("PACKER-TIMEOUT");
    settings.packerTimeFactor = number("PACKER-TIME-FACTOR");
    settings.packerTimeFloor = number("PACKER-TIME-FLOOR");
    // A value naming no ending gives the default ".zip".
    settings.archiveTypes = ParseArchiveTypes(value("ARCHIVE-TYPES"));
}

std::uint64_t DecodeNumber(std::string_view value, std::uint64_t fallback, std::uint64_t low,
                           std::uint64_t high) {
    // At most 19 digits are accepted, because 10^19 - 1 is below 2^64 and so the loop below cannot
    // overflow. The empty value also falls back.
    if (value.empty() || value.size() > 19)
        return fallback;
    std::uint64_t number = 0;
    for (const char c : value) {
        // A sign, blank or decimal point anywhere gives the fallback; " 5" and "+5" both do.
        if (c < '0' || c > '9')
            return fallback;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Leading zeros are accepted, so "007" is 7. With low 1, "0" gives the fallback.
    return number < low || number > high ? fallback : number;
}

// The program folder is set here because the table overload does not read it.
AppSettings ReadAppSettings(const std::string& settingsPath, const std::string& programFolder) {
    AppSettings settings;
    settings.programFolder = programFolder;
    SettingsLines lines;
    lines.Load(settingsPath);
    ReadAppSettings(lines, settings);
    return settings;
}

// "NORMAL" is not listed; it gets 0 like any unknown name.
int ThreadPriorityFromName(std::string_view name) {
    struct Level {
        std::string_view name;
        int value;
    };
    static constexpr Level Levels[] = {
        {"ABOVE_NORMAL", 1}, {"BELOW_NORMAL", -1}, {"HIGHEST", 2},
        {"IDLE", -15},       {"LOWEST", -2},       {"TIME_CRITICAL", 15},
    };
    // A linear scan that ignores letter case, so "idle" gives -15.
    for (const Level& level : Levels)
        if (EqualsNoCase(name, level.name))
            return level.value;
    return 0;
}

} // namespace tarvex
