// Puts a verified new archive in the place of the old one so that the
// archive's path holds a complete archive at every instant.
#pragma once

#include <string>

namespace tarvex {

// Exchanges `newPath` and `archivePath` in one atomic step, deletes the old
// content (now at `newPath`) and syncs the folder. Where the file system
// cannot exchange, falls back to renaming the archive to `backupPath`, the new
// archive into its place and deleting the backup, each rename refusing an
// existing target, and moving the backup back when the second one fails. An
// existing `backupPath` is left alone and makes the replacement fail.
bool ReplaceArchive(const std::string& archivePath, const std::string& newPath,
                    const std::string& backupPath);

} // namespace tarvex
