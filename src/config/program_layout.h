// Where a run of Tarvex keeps its settings, its log, its scratch folders and
// its instance lock. Portable: all of it beside the program, when tarvex.ini
// sits there. Installed: the user's XDG folders, the settings made on the
// first start from the packaged default.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvex {

struct ProgramLayout {
    std::string programFolder; // holds the executable; ends with '/'
    std::string settingsPath;  // tarvex.ini
    std::string logFolder;     // tarvex.log goes here; ends with '/'
    std::string workFolder;    // scratch folders and the instance lock; ends with '/'
    bool portable = false;
    bool settingsFromDefault = false; // made from the packaged default when missing
};

// What the front end asks for; the overrides are absolute paths or empty.
struct LayoutRequest {
    std::string programFolder;
    std::string configFile;
    std::string workFolder;
};

// The value of an environment variable, when set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
EnvironmentLookup ProcessEnvironment();

// Decides the paths; only looks whether tarvex.ini sits in the program folder.
// Empty when the installed layout has no home folder to go by.
std::optional<ProgramLayout> DecideLayout(const LayoutRequest& request,
                                          const EnvironmentLookup& environment);

// Where the packaged default settings may be: <prefix>/share/tarvex/ beside
// the program's bin folder, then the prefix the program was built for.
std::vector<std::string> PackagedSettingsPaths(const std::string& programFolder);

// Creates the log and work folders (owner only) and, when the settings file
// is missing in the installed layout, copies the first packaged default found.
// On failure `failedPath` names what could not be made.
bool PrepareLayout(const ProgramLayout& layout, const std::vector<std::string>& packagedSettings,
                   std::string& failedPath);

} // namespace tarvex
