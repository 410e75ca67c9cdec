/*
 * Reads the preset lines "// NAME: KEY = VALUE" from a settings file with comments kept, and
 * returns the KEY = VALUE parts in file order.
 */
#include "config/settings_presets.h"

#include "config/settings_file.h"

#include <memory>

namespace tarvex {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

// Counts every line in the file up to MaxSettingsLines, and a read error ends the scan. The name
// must be followed directly by ':', so "FAST :" and "FASTER:" do not count as FAST. Parts without
// a key are dropped.
std::vector<std::string> ReadPresetLines(const std::string& path, std::string_view name) {
    std::vector<std::string> preset;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file)
        return preset;
    std::string line;
    for (std::size_t count = 0;
         count < MaxSettingsLines && ReadSettingsLine(file.get(), line, false) == 1; ++count) {
        if (!line.starts_with("//"))
            continue;
        std::string_view rest = TrimSettingsSpace(std::string_view(line).substr(2));
        if (!StartsWithNoCase(rest, name) || rest.substr(name.size(), 1) != ":")
            continue;
        rest = TrimSettingsSpace(rest.substr(name.size() + 1));
        if (!SettingsKeyOf(rest).empty())
            preset.emplace_back(rest);
    }
    return preset;
}

} // namespace tarvex
