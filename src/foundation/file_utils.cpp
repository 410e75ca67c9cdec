#include "foundation/file_utils.h"

#include "foundation/unique_fd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvex {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool SameFolder(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the folder `name` inside `parent` without following a link, giving
// ourselves the right to list and empty it when a packer or an archive took
// that away.
UniqueFd OpenFolderToEmpty(int parent, const char* name, const struct stat& info) {
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd child(openat(parent, name, Flags));
    if (!child && errno == EACCES) {
        // The mode is changed on the very folder found, never through a link
        // that took its name: a descriptor that only names it (no right
        // needed), then the mode by that descriptor's own entry.
        UniqueFd named(openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat seen {};
        if (named && fstat(named.Get(), &seen) == 0 && SameFolder(seen, info) &&
            chmod(("/proc/self/fd/" + std::to_string(named.Get())).c_str(),
                  (info.st_mode & 07777) | S_IRWXU) == 0)
            child.Reset(openat(parent, name, Flags));
    }
    struct stat opened {};
    if (!child || fstat(child.Get(), &opened) != 0 || !SameFolder(opened, info))
        return {};
    if ((opened.st_mode & S_IRWXU) != S_IRWXU)
        fchmod(child.Get(), (opened.st_mode & 07777) | S_IRWXU);
    return child;
}

// One folder on the way down: its name in its parent, the parent's identity,
// and the names beneath it that could not be removed.
struct Level {
    std::string name;
    struct stat parent {};
    std::set<std::string> kept;
};

// Empties the folder open at `rootFd`, however deep, with three descriptors
// at most: the tree is walked down by opening a child and up by opening
// "..", checked against the folder it came from, so nothing outside can be
// reached through a folder swapped for another meanwhile. Links, FIFOs,
// sockets and devices lose their name; none is followed or opened.
bool EmptyFolderAt(int rootFd) {
    UniqueFd current(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    std::vector<Level> levels(1); // levels[0]: the root; its name and parent are not used
    bool allGone = true;
    while (current) {
        std::set<std::string>& kept = levels.back().kept;
        UniqueFd childFd;
        std::string childName;
        struct stat here {};
        fstat(current.Get(), &here);
        {
            const int listFd = fcntl(current.Get(), F_DUPFD_CLOEXEC, 0);
            UniqueDir dir(listFd >= 0 ? fdopendir(listFd) : nullptr);
            if (!dir) {
                if (listFd >= 0)
                    close(listFd);
                return false;
            }
            while (const dirent* entry = readdir(dir.get())) {
                if (IsDots(entry->d_name) || kept.count(entry->d_name) != 0)
                    continue;
                struct stat info {};
                if (fstatat(current.Get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // gone meanwhile
                if (!S_ISDIR(info.st_mode)) {
                    if (unlinkat(current.Get(), entry->d_name, 0) != 0)
                        kept.insert(entry->d_name);
                    continue;
                }
                childFd = OpenFolderToEmpty(current.Get(), entry->d_name, info);
                if (childFd) {
                    childName = entry->d_name;
                    break;
                }
                kept.insert(entry->d_name);
            }
        }
        if (childFd) { // down
            levels.push_back({childName, here, {}});
            current = std::move(childFd);
            continue;
        }
        allGone = allGone && kept.empty();
        if (levels.size() == 1)
            break;
        // Up: this folder is as empty as it gets; remove it from its parent.
        Level level = std::move(levels.back());
        levels.pop_back();
        UniqueFd parent(openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat parentInfo {};
        if (!parent || fstat(parent.Get(), &parentInfo) != 0 ||
            !SameFolder(parentInfo, level.parent))
            return false; // moved away while we worked in it
        if (!level.kept.empty() || unlinkat(parent.Get(), level.name.c_str(), AT_REMOVEDIR) != 0)
            levels.back().kept.insert(level.name);
        current = std::move(parent);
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
    return mkdir(path.c_str(), 0700) == 0;
}

namespace {

// Makes `folder` (no trailing slash) a 0700 folder of this user and opens it;
// a link or file in its place loses its name, nothing is followed.
ScratchState OpenPrivateFolder(const std::string& folder, UniqueFd& fd) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        unlink(folder.c_str());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return ScratchState::Unusable;
    fd.Reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return ScratchState::NotOurs;
    if ((info.st_mode & 07777) != 0700 && fchmod(fd.Get(), 0700) != 0)
        return ScratchState::NotOurs;
    return ScratchState::Ready;
}

std::string WithoutTrailingSlash(const std::string& path) {
    std::string folder = path;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

ScratchState PreparePrivateFolder(const std::string& path) {
    UniqueFd fd;
    return OpenPrivateFolder(WithoutTrailingSlash(path), fd);
}

ScratchState PrepareScratchFolder(const std::string& path) {
    const std::string folder = WithoutTrailingSlash(path);
    struct stat info {};
    if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid())
        RemoveFolderTree(folder);
    UniqueFd fd;
    if (const ScratchState state = OpenPrivateFolder(folder, fd); state != ScratchState::Ready)
        return state;
    const int listFd = fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0);
    UniqueDir dir(listFd >= 0 ? fdopendir(listFd) : nullptr);
    if (!dir) {
        if (listFd >= 0)
            close(listFd);
        return ScratchState::Unusable;
    }
    while (const dirent* entry = readdir(dir.get()))
        if (!IsDots(entry->d_name))
            return ScratchState::Unusable;
    return ScratchState::Ready;
}

ScratchState PrepareScratchFolderAt(int parentFd, const std::string& name) {
    struct stat info {};
    if (fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        // A leftover tree of ours is emptied; anything else in the way loses
        // its name only (nothing is followed), a folder of another user stays.
        if (S_ISDIR(info.st_mode) && info.st_uid != geteuid())
            return ScratchState::NotOurs;
        if (!RemoveNameAt(parentFd, name))
            return ScratchState::Unusable;
    }
    if (mkdirat(parentFd, name.c_str(), 0700) != 0)
        return errno == EEXIST ? ScratchState::NotOurs : ScratchState::Unusable;
    UniqueFd fd(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return ScratchState::NotOurs;
    if ((info.st_mode & 07777) != 0700 && fchmod(fd.Get(), 0700) != 0)
        return ScratchState::NotOurs;
    return ScratchState::Ready;
}

bool RemoveNameAt(int parentFd, const std::string& name) {
    struct stat info {};
    if (fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return unlinkat(parentFd, name.c_str(), 0) == 0;
    if (UniqueFd child = OpenFolderToEmpty(parentFd, name.c_str(), info))
        EmptyFolderAt(child.Get());
    return unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

bool SyncPath(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && fsync(fd.Get()) == 0;
}

} // namespace tarvex
