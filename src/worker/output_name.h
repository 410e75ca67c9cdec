// Where an archive's new file goes in the output folder (-o DIR): below the
// same relative path as below the folder named that held it, else under its
// own name.
#pragma once

#include "config/app_settings.h"

#include <string>

namespace tarvex {

// The archive's path below the output folder ("lib/a.jar", or "a.jar").
std::string OutputName(const AppSettings& settings, const std::string& archivePath);

// Makes the folders of `name` below `outputFolder` that are missing; each is
// entered without following a link. False when one cannot be made.
bool MakeOutputFolders(const std::string& outputFolder, const std::string& name);

} // namespace tarvex
