// Parses arbitrary bytes as a settings file, checks it and reads every
// setting from it, also after a line of the same bytes put over it.
#include "config/app_settings.h"
#include "config/packer_specs.h"
#include "config/settings_check.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvex;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SettingsLines lines;
    lines.LoadFromText(text);
    AppSettings settings;
    settings.programFolder = "/nonexistent/";
    ReadAppSettings(lines, settings);
    SettingsWarnings(lines, "tarvex.ini");
    lines.Override(SettingsSection, text.substr(0, 64));
    ReadAppSettings(lines, settings);
    ValidatePackerSpecs(settings, "tarvex.ini", [](const std::string&) {});
    StripSettingsComment(text);
    return 0;
}
