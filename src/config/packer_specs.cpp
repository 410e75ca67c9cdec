/*
 * Builds the packer list from numbered settings keys and checks it before work starts.
 * ReadPackerSpecs must run first: it fills packers and sectionFound, which ValidatePackerSpecs
 * reads. The check first rejects a section with no packer and no built-in engine. It then reports
 * malformed definitions, or the reason the file or its section is unusable. Finally it resolves
 * each program through ResolveExecutable, which tries the name itself and then each PATH folder.
 * Messages go to the caller's MessageSink one per call.
 */
#include "config/packer_specs.h"

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/system_error_text.h"
#include "string_table.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

void ReadPackerSpecs(const SettingsLines& lines, AppSettings& settings) {
    settings.packers.clear();
    bool sectionFound = false;
    // An empty number is skipped without ending the loop, so PACKER-EXE-1 and PACKER-EXE-3 give a
    // list of two.
    for (std::size_t n = 1; n <= MaxPackers; ++n) {
        const std::string suffix = "-" + std::to_string(n);
        PackerSpec spec;
        // The lookup reports through sectionFound whether the section exists at all.
        spec.executable = lines.Value(SettingsSection, "PACKER-EXE" + suffix, &sectionFound);
        spec.commandTemplate = lines.Value(SettingsSection, "PACKER-CMD" + suffix);
        // The unnumbered pair is consulted only while the list is empty. With PACKER-EXE and
        // PACKER-EXE-2 set and PACKER-EXE-1 empty, the list is the unnumbered pair, then 2.
        if (settings.packers.empty() && spec.executable.empty()) {
            spec.executable = lines.Value(SettingsSection, "PACKER-EXE");
            spec.commandTemplate = lines.Value(SettingsSection, "PACKER-CMD");
        }
        if (!spec.executable.empty())
            settings.packers.push_back(std::move(spec));
        if (!sectionFound)
            break; // no section: every further lookup is empty as well
    }
    settings.sectionFound = sectionFound;
}

namespace {

// Programs are often symbolic links (/usr/bin/7zz, /bin/sh), so here a link
// is followed: what counts is the file the program loader would run.
bool IsRunnableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> ResolveExecutable(std::string_view name,
                                             const std::string& programFolder) {
    if (name.empty())
        return std::nullopt;
    // A relative name is taken in the program folder, so "bin/7zz" means programFolder +
    // "bin/7zz".
    const std::string direct =
        name.front() == '/' ? std::string(name) : JoinPath(programFolder, name);
    if (IsRunnableFile(direct))
        return direct;
    if (name.find('/') != std::string_view::npos)
        return std::nullopt; // a path is not searched for along PATH
    const char* pathVariable = std::getenv("PATH");
    if (!pathVariable)
        return std::nullopt;
    std::string_view folders = pathVariable;
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        // Pieces are trimmed of settings blanks. Empty pieces, from "::" or a trailing ':', are
        // skipped instead of meaning the current folder.
        const std::string_view piece =
            TrimSettingsSpace(folders.substr(0, std::min(colon, folders.size())));
        // When no colon remains, the whole rest is consumed and the loop ends.
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
        if (piece.empty())
            continue;
        const std::string candidate = JoinPath(piece, name);
        if (IsRunnableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool FindExecutable(std::string_view name, const std::string& programFolder) {
    return ResolveExecutable(name, programFolder).has_value();
}

bool ValidatePackerSpecs(const AppSettings& settings, const std::string& settingsPath,
                         const MessageSink& sink) {
    // A switched-on built-in engine counts as a packer, so Tarvex works on a
    // machine without any packer program.
    if (settings.sectionFound && settings.packers.empty() && !settings.AnyEngine()) {
        sink(std::string(ShownText(IDS_SETTINGS_NO_PACKER)) + settingsPath);
        return false;
    }
    // Without a section this starts false, so the loop does nothing and the cause below comes from
    // the file itself.
    bool wellFormed = settings.sectionFound;
    std::size_t number = 0;
    for (const PackerSpec& spec : settings.packers) {
        if (!wellFormed)
            break;
        ++number;
        // The loop stops at the first incomplete spec, leaving number at that spec's 1-based place
        // in the list. Both templates need %1 and %2.
        wellFormed = !spec.executable.empty() && !spec.commandTemplate.empty() &&
                     spec.commandTemplate.find("%1") != std::string::npos &&
                     spec.commandTemplate.find("%2") != std::string::npos;
    }
    if (!wellFormed) {
        // What is wrong: the file itself, or which packer's lines.
        std::string cause;
        struct stat info {};
        // There are three causes. A present section means an incomplete packer. A failed stat
        // gives the system text for errno, such as for a missing file. Otherwise the file is empty
        // or lacks the section.
        if (settings.sectionFound)
            cause = Shown(IDS_SETTINGS_PACKER_INCOMPLETE) + "PACKER-EXE-" + std::to_string(number) +
                    ", PACKER-CMD-" + std::to_string(number);
        else if (stat(settingsPath.c_str(), &info) != 0)
            cause = SystemErrorText(errno);
        else
            cause = Shown(info.st_size == 0 ? IDS_SETTINGS_FILE_EMPTY : IDS_SETTINGS_NO_SECTION);
        sink(Shown(IDS_NONE_OR_WRONG) + settingsPath + ": " + cause);
        return false;
    }

    // Each distinct name exactly as it will be started: on Linux `zip` and
    // `ZIP` are two programs.
    bool allFound = true;
    // The set holds exact names, so a program shared by several packers is searched and reported
    // once.
    std::set<std::string> checked;
    for (const PackerSpec& spec : settings.packers) {
        if (!checked.insert(spec.executable).second)
            continue;
        if (!FindExecutable(spec.executable, settings.programFolder)) {
            sink(std::string(ShownText(IDS_NOT_FOUND)) + spec.executable);
            allFound = false;
        }
    }
    // A missing final-step program fails the check at once, whatever allFound is, and its message
    // names the key.
    if (!settings.finalStep.executable.empty() &&
        !FindExecutable(settings.finalStep.executable, settings.programFolder)) {
        sink(std::string(ShownText(IDS_NOT_FOUND)) + settings.finalStep.executable +
             " (FINALSTEP-EXE)");
        return false;
    }
    return allFound;
}

} // namespace tarvex
