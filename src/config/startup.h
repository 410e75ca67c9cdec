// Start-up steps shared by the window and the terminal front end.
#pragma once

#include "config/app_settings.h"
#include "config/packer_specs.h"
#include "foundation/unique_fd.h"

#include <optional>
#include <string>

namespace tarvex {

// The folder that holds the running program, ending with '/'.
std::string ProgramFolder();

// One Tarvex per program folder: an flock on a file there, which the kernel
// releases when the process ends, however it ends.
class SingleInstanceLock {
  public:
    // False only when another process holds the lock.
    bool Acquire(const std::string& programFolder);

  private:
    UniqueFd fd_;
};

std::string SettingsPath(const std::string& programFolder);

// Reads tarvex.ini beside the program and checks it; the check's warnings go
// to `sink`. Empty when the work may not start.
std::optional<AppSettings> LoadSettings(const std::string& programFolder, const MessageSink& sink);

} // namespace tarvex
