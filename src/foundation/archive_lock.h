// Keeps other Tarvex instances off an archive while one works on it.
//
// The lock is an flock on the archive file itself, held through a descriptor
// opened without following links. Every instance, whatever its program or
// work folder, whichever user runs it, meets the same inode, and the kernel
// drops the lock when the holder ends however it ends, so no stale lock can
// stall a later run. A lock file in a shared place would need a folder that
// every user can write to, where another user could plant or hold the name.
// The descriptor also pins the archive's inode: what the archive was when the
// work began can be compared with what the path holds at the exchange.
#pragma once

#include "foundation/file_identity.h"
#include "foundation/unique_fd.h"

#include <string>

namespace tarvex {

class ArchiveLock {
  public:
    enum class Result {
        Locked,     // ours until Release or destruction
        Busy,       // another process holds it
        Missing,    // no such file, or a path the system cannot take
        NotAFile,   // a folder, link, device, FIFO or socket
        Unreadable, // no permission to open it
    };

    Result Acquire(const std::string& path);
    void Release();
    // Takes the archive's state anew after a change of our own.
    void Refresh();

    int Descriptor() const { return fd_.Get(); }
    // The archive as it was when the lock was taken.
    const FileIdentity& Identity() const { return identity_; }
    // False where the file system has no locks (the work goes on unlocked;
    // the change checks still guard the exchange).
    bool Held() const { return held_; }
    // The errno of the last failed opening (0 when the file opened).
    int OpenError() const { return openError_; }

  private:
    Result TryOnce(const std::string& path, bool& replaced);

    UniqueFd fd_;
    FileIdentity identity_;
    bool held_ = false;
    int openError_ = 0;
};

} // namespace tarvex
