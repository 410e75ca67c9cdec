/*
 * Decides where the settings file, logs and scratch work live, and prepares those places.
 * DecideLayout picks the portable mode when the settings file sits beside the program; otherwise
 * it uses the XDG config, state and cache folders under the home folder. It then applies the
 * request's overrides. PrepareLayout must come after: it creates the folders and, only when the
 * settings path is the default, copies a packaged settings file into place. Environment variables
 * are read through an EnvironmentLookup, with ProcessEnvironment supplying the real ones.
 */
#include "config/program_layout.h"

#include "foundation/fd_io.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/unique_fd.h"
#include "string_table.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TARVEX_DATA_DIR
// Used only when the build defines no other data folder.
#define TARVEX_DATA_DIR "/usr/local/share/tarvex"
#endif

namespace tarvex {

namespace {

std::optional<std::string> HomeFolder(const EnvironmentLookup& environment) {
    // HOME counts only when absolute; otherwise the password database entry of the real user id is
    // used.
    if (const auto home = environment("HOME"); home && !home->empty() && home->front() == '/')
        return *home;
    // The buffer holds the entry's strings; when it is too small the call fails and no home folder
    // is found.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return std::string(found->pw_dir);
    return std::nullopt;
}

// $NAME when it holds an absolute path (the XDG rule: relative ones are
// ignored), otherwise HOME + fallback; always ends with "tarvex/".
std::optional<std::string> XdgFolder(const EnvironmentLookup& environment, const char* name,
                                     const char* fallback) {
    if (const auto value = environment(name); value && !value->empty() && value->front() == '/')
        return JoinPath(*value, "tarvex/");
    // With XDG_CONFIG_HOME unset and HOME "/home/u", the result is "/home/u/.config/tarvex/".
    const auto home = HomeFolder(environment);
    if (!home)
        return std::nullopt;
    return JoinPath(JoinPath(*home, fallback), "tarvex/");
}

// mkdir -p; the folders made are for the owner only.
bool MakeFolders(const std::string& path) {
    if (IsFolder(path))
        return true;
    std::string partial;
    // The search starts at 1 to skip the root's slash. For "/a/b/" the partials are "/a", "/a/b"
    // and, at npos, the whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        partial = path.substr(0, slash);
        // An EEXIST error is tolerated because another process may make the same folder meanwhile.
        // A plain file in the way also gives EEXIST, and the final IsFolder check then fails.
        if (!partial.empty() && !IsFolder(partial) && mkdir(partial.c_str(), 0700) != 0 &&
            errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return IsFolder(path);
}

bool CopyFileExclusive(const std::string& from, const std::string& to) {
    UniqueFd source(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source)
        return false;
    // O_EXCL never overwrites an existing settings file, O_NOFOLLOW refuses a symbolic link at the
    // target, and the new file is for the owner only.
    UniqueFd target(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target)
        return errno == EEXIST; // another instance made it first
    char buffer[16384];
    for (;;) {
        // A zero read ends the copy as a success.
        const ssize_t got = ReadSome(source.Get(), buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0 || !WriteAll(target.Get(), buffer, static_cast<std::size_t>(got))) {
            // The partial target is closed, then removed, so the next run finds no half-written
            // file that O_EXCL would leave in place.
            target.Reset();
            unlink(to.c_str());
            return false;
        }
    }
}

} // namespace

EnvironmentLookup ProcessEnvironment() {
    // An unset variable gives nullopt, while a set but empty one gives an empty string; the
    // callers here treat both as absent.
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}

std::optional<ProgramLayout> DecideLayout(const LayoutRequest& request,
                                          const EnvironmentLookup& environment) {
    ProgramLayout layout;
    layout.programFolder = WithTrailingSlash(request.programFolder);
    const std::string settingsName = Text(IDS_SETTINGS_FILE);
    // The portable mode depends only on whether the settings file exists in the program folder.
    layout.portable = IsExistingFile(JoinPath(layout.programFolder, settingsName));
    if (layout.portable) {
        layout.settingsPath = JoinPath(layout.programFolder, settingsName);
        layout.logFolder = layout.programFolder;
        layout.workFolder = layout.programFolder;
    } else {
        const auto config = XdgFolder(environment, "XDG_CONFIG_HOME", ".config");
        const auto state = XdgFolder(environment, "XDG_STATE_HOME", ".local/state");
        const auto cache = XdgFolder(environment, "XDG_CACHE_HOME", ".cache");
        // If any of the three folders cannot be resolved, no layout is returned.
        if (!config || !state || !cache)
            return std::nullopt;
        layout.settingsPath = JoinPath(*config, settingsName);
        layout.logFolder = *state;
        layout.workFolder = *cache;
        // Only this case lets PrepareLayout copy a packaged settings file.
        layout.settingsFromDefault = request.configFile.empty();
    }
    // The overrides apply in both modes; the work folder gets its trailing slash, while the
    // settings path is kept as given.
    if (!request.configFile.empty())
        layout.settingsPath = request.configFile;
    if (!request.workFolder.empty())
        layout.workFolder = WithTrailingSlash(request.workFolder);
    return layout;
}

std::vector<std::string> PackagedSettingsPaths(const std::string& programFolder) {
    const std::string name = Text(IDS_SETTINGS_FILE);
    // The candidates are tried in order: first relative to the program's install prefix, then the
    // build's data folder.
    return {JoinPath(JoinPath(programFolder, "../share/tarvex/"), name),
            JoinPath(TARVEX_DATA_DIR, name)};
}

bool PrepareLayout(const ProgramLayout& layout, const std::vector<std::string>& packagedSettings,
                   std::string& failedPath) {
    // Folders are made work first, then log; the first failure's path is reported.
    for (const std::string& folder : {layout.workFolder, layout.logFolder}) {
        if (!MakeFolders(folder)) {
            failedPath = folder;
            return false;
        }
    }
    // There is nothing to copy for a path the user chose or for a settings file that already
    // exists.
    if (!layout.settingsFromDefault || IsExistingFile(layout.settingsPath))
        return true;
    const std::string settingsFolder = DirectoryPart(layout.settingsPath);
    if (!MakeFolders(settingsFolder)) {
        failedPath = settingsFolder;
        return false;
    }
    // The first packaged file found decides; if copying it fails, the later candidates are not
    // tried.
    for (const std::string& packaged : packagedSettings) {
        if (!IsExistingFile(packaged))
            continue;
        if (CopyFileExclusive(packaged, layout.settingsPath))
            return true;
        failedPath = layout.settingsPath;
        return false;
    }
    return true; // no default to copy: reading the settings says what is missing
}

} // namespace tarvex
