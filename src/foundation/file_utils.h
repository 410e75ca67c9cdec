// Questions about files and folders, and the few changes Tarvex makes to them.
// Every function answers with a value; none throws or reports to the user.
#pragma once

#include "foundation/file_status.h"

#include <cstdint>
#include <string>

namespace tarvex {

// Paths of this length or more are refused without touching the disk.
inline constexpr std::size_t MaxPathLength = 4096;

// True for an existing regular file (not a folder, not a "system" entry).
bool IsExistingFile(const std::string& path);
// True for an existing folder (a symbolic link to one does not count).
bool IsFolder(const std::string& path);
// True when the folder exists and holds nothing.
bool IsFolderEmpty(const std::string& path);
// Size of a regular file; size is 0 on failure.
bool GetFileSize64(const std::string& path, std::uint64_t& size);
// Sets access and modification time to now.
bool TouchFileNow(const std::string& path);
// Reads the status into `status` and gives the owner write permission back.
bool ClearReadOnly(const std::string& path, FileStatus& status);
// Deletes a regular file, read-only or not. Never deletes a folder or a link.
bool DeleteFileForced(const std::string& path);
// Deletes the folder and everything in it, however deep, with a bounded
// number of descriptors. Links, FIFOs, sockets and devices in it are removed
// by name, never followed or opened. A link in the folder's own place is not
// followed either (false). True when the folder itself is gone.
bool RemoveFolderTree(const std::string& path);
// Creates one folder, readable, writable and searchable by its owner only.
bool CreateFolder(const std::string& path);

enum class ScratchState {
    Ready,    // an empty folder of this user, 0700
    NotOurs,  // something that is not a real folder of this user is in the way
    Unusable, // cannot be made, or something in it could not be removed
};
// Makes `path` an empty private folder: a leftover tree of this user is
// removed, a link or file in its place loses its name (nothing is followed),
// a folder of another user is refused.
ScratchState PrepareScratchFolder(const std::string& path);
// The same without emptying it: a private folder of this user whose content
// stays (Ready means ours and 0700 here, not empty).
ScratchState PreparePrivateFolder(const std::string& path);
// The same as PrepareScratchFolder for the folder `name` inside the folder
// open at `parentFd`, every step relative to that descriptor.
ScratchState PrepareScratchFolderAt(int parentFd, const std::string& name);
// Removes `name` inside the folder open at `parentFd`, with all it holds
// when it is a folder (as RemoveFolderTree); nothing is followed. True when
// the name is gone.
bool RemoveNameAt(int parentFd, const std::string& name);
// fsync of a file or folder by path.
bool SyncPath(const std::string& path);

} // namespace tarvex
