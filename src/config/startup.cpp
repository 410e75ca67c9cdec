/*
 * Start-up steps used by both front ends. PrepareProgramLayout decides the layout, creates its
 * folders and reports any failure through the sink. LoadSettings depends on that layout for its
 * settings path, and applies overrides only after warnings and the file's own iteration count have
 * been taken. SingleInstanceLock holds an flock on a file in the work folder for as long as the
 * descriptor stays open. The remaining functions find presets and check whether a work folder is
 * writable or trusted.
 */
#include "config/startup.h"

#include "config/settings_check.h"
#include "config/settings_presets.h"
#include "foundation/path_utils.h"
#include "foundation/system_error_text.h"
#include "string_table.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

std::string ProgramFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return WithTrailingSlash(std::filesystem::current_path(error).string());
    return DirectoryPart(executable.string());
}

std::string SingleInstanceLock::PathIn(const std::string& workFolder) {
    return JoinPath(workFolder, "tarvex.lock");
}

// O_NOFOLLOW refuses a link at the lock path. O_NONBLOCK keeps the open from hanging on a FIFO,
// which the S_ISREG check then refuses. The result is Busy only for EWOULDBLOCK, and errno is read
// before Reset closes the descriptor.
SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::string& workFolder) {
    // Never unlocked: a lock that cannot be had cannot keep a second
    // instance off the same scratch space either.
    fd_.Reset(open(PathIn(workFolder).c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat info {};
    if (!fd_ || fstat(fd_.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        fd_.Reset();
        return Result::Unavailable;
    }
    if (flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        fd_.Reset();
        return busy ? Result::Busy : Result::Unavailable;
    }
    return Result::Locked;
}

std::optional<ProgramLayout> PrepareProgramLayout(const LayoutRequest& request,
                                                  const MessageSink& sink) {
    const auto layout = DecideLayout(request, ProcessEnvironment());
    // When DecideLayout gives nothing, the message names $HOME. errno is saved at once and is
    // appended only when a layout was decided.
    std::string failedPath = "$HOME";
    if (!layout ||
        !PrepareLayout(*layout, PackagedSettingsPaths(layout->programFolder), failedPath)) {
        const int error = errno;
        sink(Shown(IDS_NONE_OR_WRONG) + failedPath +
             (layout && error != 0 ? ": " + SystemErrorText(error) : std::string()));
        return std::nullopt;
    }
    return layout;
}

std::optional<AppSettings> LoadSettings(const ProgramLayout& layout, const MessageSink& sink,
                                        const std::vector<std::string>& overrides) {
    SettingsLines lines;
    lines.Load(layout.settingsPath);
    for (const std::string& warning : SettingsWarnings(lines, layout.settingsPath))
        sink(warning);
    // What the file itself asks for, before a preset: a preset that asks for
    // more Zopfli iterations keeps the file's count as well.
    const int fileIterations = static_cast<int>(
        NumberSetting("ZOPFLI-ITERATIONS", lines.Value(SettingsSection, "ZOPFLI-ITERATIONS")));
    // A file that is missing or empty stays so: no override makes it one.
    if (lines.Count() > 0)
        for (const std::string& line : overrides)
            lines.Override(SettingsSection, line);
    AppSettings settings;
    settings.programFolder = layout.programFolder;
    ReadAppSettings(lines, settings);
    if (settings.zopfliIterations > fileIterations)
        settings.zopfliBaseIterations = fileIterations;
    settings.workFolder = layout.workFolder;
    settings.logFolder = layout.logFolder;
    if (!ValidatePackerSpecs(settings, layout.settingsPath, sink))
        return std::nullopt;
    return settings;
}

std::vector<std::string> FindPresetLines(const ProgramLayout& layout, std::string_view name) {
    std::vector<std::string> preset = ReadPresetLines(layout.settingsPath, name);
    // Packaged files are tried in order; once a preset is found, later iterations change nothing.
    for (const std::string& packaged : PackagedSettingsPaths(layout.programFolder))
        if (preset.empty())
            preset = ReadPresetLines(packaged, name);
    return preset;
}

bool WorkFolderWritable(const std::string& folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

// Unusable and None both give the general not-writable text.
int FolderDoubtText(FolderDoubt doubt) {
    switch (doubt) {
    case FolderDoubt::OtherOwner:
        return IDS_WORK_FOLDER_OTHER_OWNER;
    case FolderDoubt::OthersMayWrite:
        return IDS_WORK_FOLDER_OTHERS_WRITE;
    case FolderDoubt::Unusable:
    case FolderDoubt::None:
        break;
    }
    return IDS_FOLDER_NOT_WRITABLE;
}

std::optional<WorkFolderRefusal> RefuseUntrustedWorkFolder(const std::string& folder) {
    const TrustedFolder trusted = OpenTrustedFolder(folder);
    if (trusted.Trusted())
        return std::nullopt;
    return WorkFolderRefusal{FolderDoubtText(trusted.doubt), trusted.path};
}

} // namespace tarvex
