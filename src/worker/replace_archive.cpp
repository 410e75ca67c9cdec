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

void SyncFolderOf(const std::string& path) {
    const std::string folder = DirectoryPart(path);
    SyncPath(folder.empty() ? std::string(".") : folder);
}

bool PathHolds(const std::string& path, const FileIdentity& identity) {
    const auto now = IdentityOfPath(path);
    return now && SameFile(*now, identity);
}

// The old archive's bytes are as they were: same file, size and modification
// time, with `extraLinks` names more than at the start.
bool OriginalKept(const ReplaceRequest& request, std::uint64_t extraLinks) {
    auto now = IdentityOfDescriptor(request.originalFd);
    if (!now || now->links != request.original.links + extraLinks)
        return false;
    now->links = request.original.links;
    return SameContentState(*now, request.original);
}

// Nothing at all happened to the old archive, its path or the new one since
// the start: the last check before the exchange.
bool ReadyToExchange(const ReplaceRequest& request) {
    const auto now = IdentityOfDescriptor(request.originalFd);
    return now && Untouched(*now, request.original) &&
           PathHolds(request.archivePath, request.original) &&
           PathHolds(request.newPath, request.newFile);
}

bool Exchange(const ReplaceRequest& request) {
    return renameat2(AT_FDCWD, request.newPath.c_str(), AT_FDCWD, request.archivePath.c_str(),
                     RENAME_EXCHANGE) == 0;
}

ReplaceResult ByExchange(const ReplaceRequest& request) {
    // After the exchange the old file sits at newPath. If the path held
    // another file by then, or the old one was written to after the last
    // check, the exchange is undone: the other program's work stays.
    if (!PathHolds(request.newPath, request.original) || !OriginalKept(request, 0)) {
        if (Exchange(request))
            DeleteIfSameFile(request.newPath, request.newFile);
        SyncFolderOf(request.archivePath);
        return ReplaceResult::Changed;
    }
    DeleteIfSameFile(request.newPath, request.original);
    SyncFolderOf(request.archivePath);
    return ReplaceResult::Replaced;
}

// Once the old archive has its second name `backupPath`.
ReplaceResult AfterHardLink(const ReplaceRequest& request) {
    if (!PathHolds(request.backupPath, request.original)) {
        unlink(request.backupPath.c_str()); // a second name of the other file
        return ReplaceResult::Changed;
    }
    // One plain rename: the path holds the old archive or the new one.
    // link() set the change time; the content state still tells.
    if (!OriginalKept(request, 1) || !PathHolds(request.newPath, request.newFile) ||
        rename(request.newPath.c_str(), request.archivePath.c_str()) != 0) {
        const bool changed = !PathHolds(request.archivePath, request.original);
        DeleteIfSameFile(request.backupPath, request.original);
        return changed ? ReplaceResult::Changed : ReplaceResult::Failed;
    }
    if (!OriginalKept(request, 0)) { // the backup is its only name now
        rename(request.backupPath.c_str(), request.archivePath.c_str());
        SyncFolderOf(request.archivePath);
        return ReplaceResult::Changed;
    }
    DeleteIfSameFile(request.backupPath, request.original);
    SyncFolderOf(request.archivePath);
    return ReplaceResult::Replaced;
}

ReplaceResult ByRenames(const ReplaceRequest& request) {
    // First the old archive aside. rename() would replace a file of that name,
    // so the name is checked first; only this program makes it.
    if (IdentityOfPath(request.backupPath) ||
        rename(request.archivePath.c_str(), request.backupPath.c_str()) != 0)
        return ReplaceResult::Failed;
    if (!PathHolds(request.backupPath, request.original)) {
        rename(request.backupPath.c_str(), request.archivePath.c_str());
        return ReplaceResult::Changed;
    }
    // Then the new one in; when that fails, the old one back.
    if (IdentityOfPath(request.archivePath) ||
        rename(request.newPath.c_str(), request.archivePath.c_str()) != 0) {
        if (!IdentityOfPath(request.archivePath))
            rename(request.backupPath.c_str(), request.archivePath.c_str());
        SyncFolderOf(request.archivePath);
        return ReplaceResult::Failed;
    }
    if (!OriginalKept(request, 0)) {
        rename(request.backupPath.c_str(), request.archivePath.c_str());
        SyncFolderOf(request.archivePath);
        return ReplaceResult::Changed;
    }
    // Last, the old content goes.
    DeleteIfSameFile(request.backupPath, request.original);
    SyncFolderOf(request.archivePath);
    return ReplaceResult::Replaced;
}

bool ExchangeUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY;
}

bool HardLinksUnsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK ||
           error == EXDEV;
}

} // namespace

PlaceResult PlaceUnderFreeName(const std::string& newPath, const std::string& target) {
    if (renameat2(AT_FDCWD, newPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return PlaceResult::NameTaken;
        if (errno != EINVAL && errno != ENOSYS)
            return PlaceResult::Failed;
        // A file system without that rename: a hard link cannot take a
        // name that exists either.
        if (link(newPath.c_str(), target.c_str()) != 0)
            return errno == EEXIST ? PlaceResult::NameTaken : PlaceResult::Failed;
        unlink(newPath.c_str());
    }
    SyncFolderOf(target);
    return PlaceResult::Placed;
}

bool DeleteIfSameFile(const std::string& path, const FileIdentity& identity) {
    return PathHolds(path, identity) && unlink(path.c_str()) == 0;
}

ReplaceResult ReplaceArchive(const ReplaceRequest& request, ReplaceMethod method) {
    if (IdentityOfPath(request.backupPath))
        return ReplaceResult::Failed; // left by an interrupted run: it may be the only copy
    if (!ReadyToExchange(request))
        return ReplaceResult::Changed;
    if (method == ReplaceMethod::Automatic) {
        if (Exchange(request))
            return ByExchange(request);
        if (!ExchangeUnsupported(errno))
            return ReplaceResult::Failed;
    }
    if (method != ReplaceMethod::Renames) {
        if (link(request.archivePath.c_str(), request.backupPath.c_str()) == 0)
            return AfterHardLink(request);
        if (method == ReplaceMethod::HardLink || !HardLinksUnsupported(errno))
            return ReplaceResult::Failed;
    }
    return ByRenames(request);
}

} // namespace tarvex
