// Start-up steps shared by the window and the terminal front end.
#pragma once

#include "config/app_settings.h"
#include "config/packer_specs.h"
#include "config/program_layout.h"
#include "foundation/folder_trust.h"
#include "foundation/unique_fd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The folder that holds the running program, ending with '/'.
std::string ProgramFolder();

// One Tarvex per work folder: an flock on a file there, which the kernel
// releases when the process ends, however it ends.
class SingleInstanceLock {
  public:
    enum class Result {
        Locked,
        Busy,        // another process holds it
        Unavailable, // the lock file cannot be opened (a link in its place, say)
    };
    Result Acquire(const std::string& workFolder);
    // The lock file's path, for the message when it is not Locked.
    static std::string PathIn(const std::string& workFolder);

  private:
    UniqueFd fd_;
};

// Decides the layout from the process environment and makes its folders (and
// the settings on a first start); a failure goes to `sink` and gives empty.
std::optional<ProgramLayout> PrepareProgramLayout(const LayoutRequest& request,
                                                  const MessageSink& sink);

// Reads the layout's tarvex.ini and checks it; its mistakes ("FILE:LINE:
// ...") and the check's warnings go to `sink`. Each of `overrides` ("KEY =
// VALUE", from the command line) then replaces the key it names. Empty when
// the work may not start.
std::optional<AppSettings> LoadSettings(const ProgramLayout& layout, const MessageSink& sink,
                                        const std::vector<std::string>& overrides = {});

// The lines of the preset `name` (see settings_presets.h): those of the
// settings in use, or, when it has none, those of the packaged default.
std::vector<std::string> FindPresetLines(const ProgramLayout& layout, std::string_view name);

// The work folder (scratch folders, log, lock) can take new files.
bool WorkFolderWritable(const std::string& folder);

// Why a work folder may not hold scratch folders: another user could steer
// it (see folder_trust.h). The string number of the cause, and the folder
// at fault that the message names after it.
struct WorkFolderRefusal {
    int text = 0;
    std::string folder;
};
std::optional<WorkFolderRefusal> RefuseUntrustedWorkFolder(const std::string& folder);
// The string number that tells `doubt` (followed by the folder's path).
int FolderDoubtText(FolderDoubt doubt);

} // namespace tarvex
