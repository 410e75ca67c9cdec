#include "foundation/file_utils.h"

#include "foundation/unique_fd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Empties the folder open at `dirFd`, working relative to it so that nothing
// outside can be reached through a link swapped in meanwhile.
bool EmptyFolderAt(int dirFd) {
    const int dupFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0)
        return false;
    UniqueDir dir(fdopendir(dupFd));
    if (!dir) {
        close(dupFd);
        return false;
    }
    bool allGone = true;
    while (const dirent* entry = readdir(dir.get())) {
        if (IsDots(entry->d_name))
            continue;
        struct stat info {};
        if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            allGone = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            UniqueFd child(
                openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child && fchmodat(dirFd, entry->d_name, info.st_mode | S_IRWXU, 0) == 0)
                child.Reset(
                    openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) {
                allGone = false;
                continue;
            }
            fchmod(child.Get(), (info.st_mode & 07777) | S_IRWXU);
            EmptyFolderAt(child.Get());
            if (unlinkat(dirFd, entry->d_name, AT_REMOVEDIR) != 0)
                allGone = false;
        } else if (S_ISREG(info.st_mode)) {
            if (unlinkat(dirFd, entry->d_name, 0) != 0)
                allGone = false;
        } else {
            allGone = false; // "system" entries stay
        }
    }
    return allGone;
}

} // namespace

bool IsExistingFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFolderEmpty(const std::string& path) {
    UniqueDir dir(opendir(path.c_str()));
    if (!dir)
        return false;
    while (const dirent* entry = readdir(dir.get()))
        if (!IsDots(entry->d_name))
            return false;
    return true;
}

bool GetFileSize64(const std::string& path, std::uint64_t& size) {
    size = 0;
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool TouchFileNow(const std::string& path) {
    if (path.size() >= MaxPathLength)
        return false;
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    return fd && futimens(fd.Get(), nullptr) == 0;
}

bool ClearReadOnly(const std::string& path, FileStatus& status) {
    if (path.size() >= MaxPathLength)
        return false;
    auto read = ReadFileStatus(path);
    if (!read)
        return false;
    status = *read;
    if (status.system)
        return false;
    if (!status.readOnly)
        return true;
    return chmod(path.c_str(), (status.mode & 07777) | S_IWUSR) == 0;
}

bool DeleteFileForced(const std::string& path) {
    if (path.size() >= MaxPathLength || !IsExistingFile(path))
        return false;
    // Unlinking needs no write permission on the file itself, so the
    // attributes can stay as they are.
    return unlink(path.c_str()) == 0;
}

bool RemoveFolderTree(const std::string& path) {
    std::string folder = path;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    chmod(folder.c_str(), (info.st_mode & 07777) | S_IRWXU);
    UniqueFd dirFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dirFd)
        EmptyFolderAt(dirFd.Get());
    return rmdir(folder.c_str()) == 0;
}

bool CreateFolder(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0;
}

bool SyncPath(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && fsync(fd.Get()) == 0;
}

} // namespace tarvex
