#include "config/app_settings.h"

#include "config/packer_specs.h"

namespace tarvex {

bool DecodeSwitch(std::string_view value) {
    return value == "1";
}

void ReadAppSettings(SettingsLines& lines, AppSettings& settings) {
    ReadPackerSpecs(lines, settings);
    auto value = [&lines](std::string_view key) { return lines.Value(SettingsSection, key); };
    settings.finalStep.executable = value("FINALSTEP-EXE");
    settings.finalStep.commandTemplate = value("FINALSTEP-CMD");
    const std::string priority = value("THREAD-PRIORITY");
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
}

AppSettings ReadAppSettings(const std::string& settingsPath, const std::string& programFolder) {
    AppSettings settings;
    settings.programFolder = programFolder;
    SettingsLines lines;
    lines.Load(settingsPath);
    ReadAppSettings(lines, settings);
    return settings;
}

int ThreadPriorityFromName(std::string_view name) {
    struct Level {
        std::string_view name;
        int value;
    };
    static constexpr Level Levels[] = {
        {"ABOVE_NORMAL", 1}, {"BELOW_NORMAL", -1}, {"HIGHEST", 2},
        {"IDLE", -15},       {"LOWEST", -2},       {"TIME_CRITICAL", 15},
    };
    for (const Level& level : Levels)
        if (EqualsNoCase(name, level.name))
            return level.value;
    return 0;
}

} // namespace tarvex
