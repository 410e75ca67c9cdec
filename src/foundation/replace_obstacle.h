// Whether a file can be replaced where it is, asked before any work on it:
// the replacement writes a new file beside it and renames it over its name.
#pragma once

#include <string>

namespace tarvex {

enum class ReplaceObstacle {
    None,
    FolderNotWritable, // no new name in its folder, or (sticky folder) no rename over it
    ReadOnlyMount,     // the file system is mounted read-only
    Immutable,         // the file or its folder is immutable or append-only (chattr +i, +a)
};

// The first obstacle to replacing the file named `path` and open at `fd`.
ReplaceObstacle FindReplaceObstacle(const std::string& path, int fd);

} // namespace tarvex
