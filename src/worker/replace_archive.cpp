#include "worker/replace_archive.h"

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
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

// The two names of an exchange, each in its folder held open, so that the
// exchange and the checks after it all speak of the same two entries.
struct ExchangePlaces {
    UniqueFd archiveFolder;
    std::string archiveName;
    UniqueFd newFolder;
    std::string newName;

    static std::optional<ExchangePlaces> Open(const ReplaceRequest& request) {
        ExchangePlaces places;
        if (!OpenFolderOf(request.archivePath, places.archiveFolder, places.archiveName) ||
            !OpenFolderOf(request.newPath, places.newFolder, places.newName))
            return std::nullopt;
        return places;
    }

    bool Exchange() const {
        return renameat2(newFolder.Get(), newName.c_str(), archiveFolder.Get(), archiveName.c_str(),
                         RENAME_EXCHANGE) == 0;
    }
    bool ArchiveNameHolds(const FileIdentity& identity) const {
        return Holds(archiveFolder.Get(), archiveName, identity);
    }
    bool NewNameHolds(const FileIdentity& identity) const {
        return Holds(newFolder.Get(), newName, identity);
    }
    void DeleteNewNameIf(const FileIdentity& identity) const {
        if (NewNameHolds(identity))
            unlinkat(newFolder.Get(), newName.c_str(), 0);
    }

  private:
    static bool OpenFolderOf(const std::string& path, UniqueFd& folder, std::string& name) {
        const std::string part = DirectoryPart(path);
        folder.Reset(open(part.empty() ? "." : part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        name = FileNamePart(path);
        return folder && !name.empty();
    }
    static bool Holds(int folder, const std::string& name, const FileIdentity& identity) {
        const auto now = IdentityAt(folder, name);
        return now && SameFile(*now, identity);
    }
};

ReplaceResult ByExchange(const ReplaceRequest& request, const ExchangePlaces& places) {
    // After the exchange the old file sits at newPath and the new one at the
    // archive's path. If either name held another file by then (one swapped
    // in the instant before the exchange), or the old one was written to
    // after the last check, the exchange is undone: the other program's work
    // stays, and a file that took the new file's name keeps it.
    if (!places.ArchiveNameHolds(request.newFile) || !places.NewNameHolds(request.original) ||
        !OriginalKept(request, 0)) {
        if (places.Exchange())
            places.DeleteNewNameIf(request.newFile);
        fsync(places.archiveFolder.Get());
        return ReplaceResult::Changed;
    }
    places.DeleteNewNameIf(request.original);
    fsync(places.archiveFolder.Get());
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
    const auto places =
        method == ReplaceMethod::Automatic ? ExchangePlaces::Open(request) : std::nullopt;
    if (method == ReplaceMethod::Automatic && !places)
        return ReplaceResult::Failed;
    if (!ReadyToExchange(request))
        return ReplaceResult::Changed;
    if (places) {
        if (request.beforeExchange)
            request.beforeExchange();
        if (places->Exchange())
            return ByExchange(request, *places);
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
