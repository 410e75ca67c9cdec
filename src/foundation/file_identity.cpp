/*
 * Takes stat snapshots by descriptor, by path or relative to an open folder, all through FromStat
 * into one FileIdentity. Three comparisons follow, each stricter than the one before: SameFile
 * checks identity, SameContentState adds content signs, and Untouched adds attributes. Comparing a
 * snapshot from before some work with one from after tells whether the file was replaced or
 * altered.
 */
#include "foundation/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tarvex {

namespace {

FileIdentity FromStat(const struct stat& info) {
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.links = info.st_nlink;
    identity.mode = info.st_mode;
    identity.owner = info.st_uid;
    identity.group = info.st_gid;
    identity.accessTime = info.st_atim;
    identity.modificationTime = info.st_mtim;
    identity.changeTime = info.st_ctim;
    return identity;
}

// Both parts must match, because two writes within the same second differ only in tv_nsec.
bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
    struct stat info {};
    // A negative descriptor is refused before fstat is called.
    if (fd < 0 || fstat(fd, &info) != 0)
        return std::nullopt;
    return FromStat(info);
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FromStat(info);
}

std::optional<FileIdentity> IdentityAt(int folderFd, const std::string& name) {
    struct stat info {};
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FromStat(info);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

// The access time is left out of every comparison, so merely reading the file counts as no change.
bool SameContentState(const FileIdentity& a, const FileIdentity& b) {
    return SameFile(a, b) && a.size == b.size && a.links == b.links &&
           SameTime(a.modificationTime, b.modificationTime);
}

bool Untouched(const FileIdentity& a, const FileIdentity& b) {
    return SameContentState(a, b) && a.mode == b.mode && a.owner == b.owner && a.group == b.group &&
           SameTime(a.changeTime, b.changeTime);
}

} // namespace tarvex
