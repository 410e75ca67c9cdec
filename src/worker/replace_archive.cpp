#include "worker/replace_archive.h"

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

void SyncFolderOf(const std::string& path) {
    const std::string folder = DirectoryPart(path);
    SyncPath(folder.empty() ? std::string(".") : folder);
}

bool ReplaceByRenames(const std::string& archivePath, const std::string& newPath,
                      const std::string& backupPath) {
    if (!RenameNoReplace(archivePath, backupPath)) { // R1
        DeleteFileForced(newPath);
        return false;
    }
    if (!RenameNoReplace(newPath, archivePath)) { // R2
        DeleteFileForced(newPath);                // R4
        RenameNoReplace(backupPath, archivePath);
        SyncFolderOf(archivePath);
        return false;
    }
    DeleteFileForced(backupPath); // R3
    SyncFolderOf(archivePath);
    return true;
}

} // namespace

bool ReplaceArchive(const std::string& archivePath, const std::string& newPath,
                    const std::string& backupPath) {
    if (Exists(backupPath))
        return false; // left by an interrupted run: it may be the only copy
    if (renameat2(AT_FDCWD, newPath.c_str(), AT_FDCWD, archivePath.c_str(), RENAME_EXCHANGE) == 0) {
        DeleteFileForced(newPath);
        SyncFolderOf(archivePath);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    return ReplaceByRenames(archivePath, newPath, backupPath);
}

} // namespace tarvex
