/*
 * Maps the archive, read-only and system attributes onto Linux. ReadFileStatus builds a FileStatus
 * from lstat. The archive mark lives in a user extended attribute, read and written without
 * following links. WriteFileStatus applies a status back: permission bits only when they differ,
 * then the times, then the mark.
 */
#include "foundation/file_status.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace tarvex {

namespace {
constexpr const char* ArchiveAttributeName = "user.tarvex.archive";
}

bool HasArchiveAttribute(const std::string& path) {
    char value[2] = {};
    const ssize_t length = lgetxattr(path.c_str(), ArchiveAttributeName, value, sizeof value);
    // Only the exact one-byte value "1" counts; a longer value, a missing attribute or a file
    // system without user attributes all read as not set.
    return length == 1 && value[0] == '1';
}

bool SetArchiveAttribute(const std::string& path, bool on) {
    if (on)
        return lsetxattr(path.c_str(), ArchiveAttributeName, "1", 1, 0) == 0;
    // Removing a mark that is not there (ENODATA) counts as success.
    return lremovexattr(path.c_str(), ArchiveAttributeName) == 0 || errno == ENODATA;
}

bool SetArchiveAttributeOf(int fd) {
    return fsetxattr(fd, ArchiveAttributeName, "1", 1, 0) == 0;
}

std::optional<FileStatus> ReadFileStatus(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    FileStatus status;
    status.modificationTime = info.st_mtim.tv_sec;
    status.accessTime = info.st_atim.tv_sec;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.mode = info.st_mode;
    status.folder = S_ISDIR(info.st_mode);
    status.system = !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode);
    status.readOnly = (info.st_mode & S_IWUSR) == 0;
    // Special entries are never probed for the mark and always read as not archived.
    status.archive = !status.system && HasArchiveAttribute(path);
    status.device = info.st_dev;
    status.inode = info.st_ino;
    status.owner = info.st_uid;
    status.group = info.st_gid;
    return status;
}

bool WriteFileStatus(const std::string& path, const FileStatus& status) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)))
        return false;
    bool ok = true;
    mode_t mode = info.st_mode & 07777;
    // For example, 0644 with readOnly becomes 0444, and 0444 without it becomes 0644.
    mode = status.readOnly ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    if (mode != (info.st_mode & 07777))
        ok = chmod(path.c_str(), mode) == 0 && ok;
    // Whole seconds only: the sub-second parts are set to zero.
    const struct timespec times[2] = {{status.accessTime, 0}, {status.modificationTime, 0}};
    ok = utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 && ok;
    if (status.archive != HasArchiveAttribute(path))
        SetArchiveAttribute(path, status.archive); // no user xattrs: nothing to keep
    return ok;
}

} // namespace tarvex
