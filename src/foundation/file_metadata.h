// Carrying a file's own metadata over to the file that takes its place.
#pragma once

#include "foundation/file_identity.h"

namespace tarvex {

struct MetadataChoice {
    bool currentTime = false; // now instead of the original's times
    bool archiveMark = false; // set user.tarvex.archive as well
};

// Gives the file open at `targetFd` what the original (open at `sourceFd`,
// described by `source`) has: owner and group where this process may set
// them, every extended attribute the file system takes (user attributes,
// ACLs) and none that it lacks (an ACL the new file took from its folder's
// default ACL is removed), the permission bits exactly, and the access and
// modification times to the nanosecond. False when the permission bits or the times could not be
// set; an attribute or owner that cannot be carried over is left out.
bool CopyFileMetadata(int sourceFd, const FileIdentity& source, int targetFd,
                      const MetadataChoice& choice);

} // namespace tarvex
