// Whether a folder is one that no other user can steer: nobody but this user
// and the system's administrator can rename, replace or add entries in it or
// in any folder on the way to it. Only then may the run's scratch tree be
// made inside it and given to packer programs by path.
#pragma once

#include "foundation/unique_fd.h"

#include <string>

namespace tarvex {

enum class FolderDoubt {
    None,
    Unusable,       // missing, not a folder, or it cannot be opened
    OtherOwner,     // it, a folder above it or a link on the way belongs to another user
    OthersMayWrite, // another user may write in it or in a folder above it, and it is not sticky
};

struct TrustedFolder {
    FolderDoubt doubt = FolderDoubt::None;
    // Trusted: the folder's path without links, ending with '/'. Otherwise
    // the folder (or link) at fault.
    std::string path;
    UniqueFd fd; // trusted: the folder, open
    bool Trusted() const { return doubt == FolderDoubt::None; }
};

// Walks `path` from the root one name at a time, each opened relative to the
// folder before it and never followed as a link unless the link itself
// belongs to this user or the administrator. Every folder on the way must
// belong to this user or the administrator, and any that another user may
// write in (group or others' write bit, which also stands for an access
// list's mask) must be sticky, so that no one else can move what is ours in
// it. The first that fails is named.
TrustedFolder OpenTrustedFolder(const std::string& path);

} // namespace tarvex
