// What Tarvex knows about a file beyond its bytes: times to the second and the
// three attributes it works with, mapped onto Linux.
//   read-only: the owner has no write permission;
//   system:    anything that is neither a regular file nor a directory, and
//              every symbolic link. Such entries are never followed, deleted
//              through, descended into or taken for files;
//   archive:   the extended attribute user.tarvex.archive holds "1".
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace tarvex {

struct FileStatus {
    std::time_t modificationTime = 0;
    std::time_t accessTime = 0;
    std::uint64_t size = 0;
    std::uint32_t mode = 0; // permission bits and file type as stat reports them
    bool readOnly = false;
    bool system = false;
    bool folder = false;
    bool archive = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// Reads the status without following a symbolic link.
std::optional<FileStatus> ReadFileStatus(const std::string& path);

// Sets times, the read-only and the archive attribute from the status.
// Setting read-only clears every write bit; clearing it adds owner write.
bool WriteFileStatus(const std::string& path, const FileStatus& status);

bool HasArchiveAttribute(const std::string& path);
// Does nothing (and answers false) where the file system has no user xattrs.
bool SetArchiveAttribute(const std::string& path, bool on);
// Sets the mark on an open file.
bool SetArchiveAttributeOf(int fd);

} // namespace tarvex
