#include "foundation/replace_obstacle.h"

#include "foundation/path_utils.h"
#include "foundation/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarvex {

namespace {

// Immutable or append-only: neither may be renamed over or given new names.
bool Frozen(int fd) {
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

} // namespace

ReplaceObstacle FindReplaceObstacle(const std::string& path, int fd) {
    std::string folder = DirectoryPart(path);
    if (folder.empty())
        folder = ".";
    UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statvfs volume {};
    if (folderFd && fstatvfs(folderFd.Get(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
        return ReplaceObstacle::ReadOnlyMount;
    if (Frozen(fd) || (folderFd && Frozen(folderFd.Get())))
        return ReplaceObstacle::Immutable;
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno == EROFS ? ReplaceObstacle::ReadOnlyMount : ReplaceObstacle::FolderNotWritable;
    // In a sticky folder only the owner of the file or of the folder (or
    // root) may rename over the file's name.
    struct stat folderInfo {
    }, fileInfo{};
    const uid_t self = geteuid();
    if (folderFd && fstat(folderFd.Get(), &folderInfo) == 0 && fstat(fd, &fileInfo) == 0 &&
        (folderInfo.st_mode & S_ISVTX) != 0 && self != 0 && fileInfo.st_uid != self &&
        folderInfo.st_uid != self)
        return ReplaceObstacle::FolderNotWritable;
    return ReplaceObstacle::None;
}

} // namespace tarvex
