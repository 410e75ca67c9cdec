#include "config/startup.h"

#include "foundation/path_utils.h"
#include "string_table.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace tarvex {

std::string ProgramFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return WithTrailingSlash(std::filesystem::current_path(error).string());
    return DirectoryPart(executable.string());
}

bool SingleInstanceLock::Acquire(const std::string& programFolder) {
    const std::string path = JoinPath(programFolder, "tarvex.lock");
    fd_.Reset(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd_)
        return true; // a folder we cannot write: the run will say so per archive
    if (flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
        fd_.Reset();
        return false;
    }
    return true;
}

std::string SettingsPath(const std::string& programFolder) {
    return JoinPath(programFolder, LoadText(IDS_SETTINGS_FILE));
}

std::optional<AppSettings> LoadSettings(const std::string& programFolder, const MessageSink& sink) {
    const std::string path = SettingsPath(programFolder);
    AppSettings settings = ReadAppSettings(path, programFolder);
    if (!ValidatePackerSpecs(settings, path, sink))
        return std::nullopt;
    return settings;
}

} // namespace tarvex
