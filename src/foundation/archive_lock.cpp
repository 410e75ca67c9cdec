#include "foundation/archive_lock.h"

#include "foundation/fd_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace tarvex {

namespace {

constexpr int OpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

ArchiveLock::Result ResultOfOpenError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return ArchiveLock::Result::Missing;
    case ELOOP:
    case ENXIO:
    case EISDIR:
        return ArchiveLock::Result::NotAFile;
    default:
        return ArchiveLock::Result::Unreadable;
    }
}

} // namespace

ArchiveLock::Result ArchiveLock::TryOnce(const std::string& path, bool& replaced) {
    replaced = false;
    // Looking at the archive through this descriptor leaves its access time.
    UniqueFd fd(OpenToRead(path, OpenFlags));
    openError_ = fd ? 0 : errno;
    if (!fd)
        return ResultOfOpenError(openError_);
    auto identity = IdentityOfDescriptor(fd.Get());
    if (!identity)
        return Result::Unreadable;
    if (!S_ISREG(identity->mode))
        return Result::NotAFile;
    bool held = flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
    if (!held && errno == EWOULDBLOCK)
        return Result::Busy;
    if (!held) {
        // NFS emulates flock with a write lock, which wants a descriptor open
        // for writing; a read-only archive may not give one.
        UniqueFd writable(open(path.c_str(), O_RDWR | OpenFlags));
        const auto writableIdentity = IdentityOfDescriptor(writable.Get());
        if (writable && writableIdentity && SameFile(*writableIdentity, *identity)) {
            held = flock(writable.Get(), LOCK_EX | LOCK_NB) == 0;
            if (!held && errno == EWOULDBLOCK)
                return Result::Busy;
            if (held)
                fd = std::move(writable);
        }
    }
    // The name may have been given to another file between the open and the
    // lock; only a lock on what the path holds now counts.
    const auto now = IdentityOfPath(path);
    if (!now || !SameFile(*now, *identity)) {
        replaced = true;
        return Result::Busy;
    }
    fd_ = std::move(fd);
    identity_ = IdentityOfDescriptor(fd_.Get()).value_or(*identity);
    held_ = held;
    return Result::Locked;
}

ArchiveLock::Result ArchiveLock::Acquire(const std::string& path) {
    Release();
    Result result = Result::Busy;
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool replaced = false;
        result = TryOnce(path, replaced);
        if (!replaced)
            break;
    }
    return result;
}

void ArchiveLock::Refresh() {
    if (auto identity = IdentityOfDescriptor(fd_.Get()))
        identity_ = *identity;
}

void ArchiveLock::Release() {
    fd_.Reset(); // closing the last descriptor drops the flock
    held_ = false;
    identity_ = {};
}

} // namespace tarvex
