// Which file a name or descriptor stands for, and whether it changed: the
// device and inode, and the size, link count and times to the nanosecond.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <time.h>

namespace tarvex {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t links = 0;
    std::uint32_t mode = 0; // file type and permission bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    timespec accessTime{};
    timespec modificationTime{};
    timespec changeTime{};
};

std::optional<FileIdentity> IdentityOfDescriptor(int fd);
// Does not follow a symbolic link.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);
// What `name` in the folder open at `folderFd` holds, not following a link.
std::optional<FileIdentity> IdentityAt(int folderFd, const std::string& name);

// The same file: device and inode.
bool SameFile(const FileIdentity& a, const FileIdentity& b);
// The same file with the same size, links and modification time; the change
// time is left out because renaming a file sets it.
bool SameContentState(const FileIdentity& a, const FileIdentity& b);
// SameContentState and the same change time: nothing at all was done to it,
// not even a change of its times or attributes.
bool Untouched(const FileIdentity& a, const FileIdentity& b);

} // namespace tarvex
