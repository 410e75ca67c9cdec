/*
 * Resolves a path to an open folder one name at a time, starting from the root, and judges each
 * folder as it is opened. Every folder must belong to this user or the administrator, and must not
 * be writable by others unless it is sticky. Names wait on a stack. A link's target is pushed back
 * onto that stack and resolved the same way. ".." climbs by opening the parent and checking it
 * against the recorded identity. The result holds the descriptor and the resolved path, or the
 * first doubt and where it arose.
 */
#include "foundation/folder_trust.h"

#include <climits>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvex {

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Bounds how many links one lookup may expand, so a link loop ends as Unusable.
constexpr int MaxLinks = 40; // as the kernel's own lookup allows

bool OwnedByUsOrAdministrator(const struct stat& info) {
    return info.st_uid == geteuid() || info.st_uid == 0;
}

// For example, mode 0777 gives OthersMayWrite, while 01777 passes because of its sticky bit.
FolderDoubt Judge(const struct stat& info) {
    if (!OwnedByUsOrAdministrator(info))
        return FolderDoubt::OtherOwner;
    // In a sticky folder only an entry's owner (and the folder's, which is
    // us or the administrator here) may rename or delete it.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        return FolderDoubt::OthersMayWrite;
    return FolderDoubt::None;
}

// The names of `path` in the order a lookup meets them, for a stack whose
// back is the next one.
void PushNames(std::string_view path, std::vector<std::string>& pending) {
    // For example, "a/./b//c" pushes c, b, a, so a is popped first; ".." is kept for the walk to
    // handle.
    std::vector<std::string> names;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".")
            names.emplace_back(name);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
}

// For example, names {usr, lib} give "/usr/lib/", and with last "x" they give "/usr/lib/x".
std::string PathOf(const std::vector<std::string>& names, const std::string& last = {}) {
    std::string path = "/";
    for (const std::string& name : names)
        path += name + "/";
    if (!last.empty())
        path += last;
    return path;
}

bool Same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The walk: the folder open now, the names that led there and each one's
// identity (levels[0] is the root).
struct Walk {
    UniqueFd current;
    std::vector<std::string> names;
    std::vector<struct stat> levels;

    // Restarting drops every name walked so far, since an absolute link target is resolved from
    // here.
    FolderDoubt StartAtRoot() {
        names.clear();
        levels.assign(1, {});
        current.Reset(open("/", FolderFlags));
        if (!current || fstat(current.Get(), &levels[0]) != 0)
            return FolderDoubt::Unusable;
        return Judge(levels[0]);
    }

    bool Up() {
        if (levels.size() == 1)
            return true; // "/.." is "/"
        UniqueFd parent(openat(current.Get(), "..", FolderFlags));
        struct stat info {};
        // If this folder was moved elsewhere, its ".." is no longer the recorded parent, and the
        // walk stops rather than continue from an unknown place.
        if (!parent || fstat(parent.Get(), &info) != 0 || !Same(info, levels[levels.size() - 2]))
            return false; // moved meanwhile
        current = std::move(parent);
        names.pop_back();
        levels.pop_back();
        return true;
    }
};

TrustedFolder Refused(FolderDoubt doubt, std::string path) {
    TrustedFolder refused;
    refused.doubt = doubt;
    refused.path = std::move(path);
    return refused;
}

} // namespace

TrustedFolder OpenTrustedFolder(const std::string& path) {
    std::vector<std::string> pending;
    if (!path.starts_with('/')) {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here))
            return Refused(FolderDoubt::Unusable, path);
        // The path's names are pushed first, so the working folder's names, pushed after them, are
        // popped before them.
        PushNames(path, pending);
        PushNames(here, pending);
    } else {
        PushNames(path, pending);
    }
    Walk walk;
    if (const FolderDoubt doubt = walk.StartAtRoot(); doubt != FolderDoubt::None)
        return Refused(doubt, "/");
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        // ".." applies to the folder actually reached, which after a link may differ from the
        // textual parent.
        if (name == "..") {
            if (!walk.Up())
                return Refused(FolderDoubt::Unusable, PathOf(walk.names));
            continue;
        }
        struct stat info {};
        if (fstatat(walk.current.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return Refused(FolderDoubt::Unusable, PathOf(walk.names, name));
        if (S_ISLNK(info.st_mode)) {
            // A link of another user's could point anywhere at any moment.
            if (!OwnedByUsOrAdministrator(info))
                return Refused(FolderDoubt::OtherOwner, PathOf(walk.names, name));
            char target[PATH_MAX];
            const ssize_t length =
                readlinkat(walk.current.Get(), name.c_str(), target, sizeof target);
            // A target that fills the buffer may be cut short, so it is refused; the count covers
            // every link in the lookup, including those inside targets.
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target ||
                ++links > MaxLinks)
                return Refused(FolderDoubt::Unusable, PathOf(walk.names, name));
            const std::string_view text(target, static_cast<std::size_t>(length));
            // An absolute target restarts from the root and judges it again; a relative one
            // continues from the folder that holds the link.
            if (text.starts_with('/')) {
                if (const FolderDoubt doubt = walk.StartAtRoot(); doubt != FolderDoubt::None)
                    return Refused(doubt, "/");
            }
            PushNames(text, pending);
            continue;
        }
        // Anything other than a folder or link gets no descriptor and is refused as Unusable.
        UniqueFd child(S_ISDIR(info.st_mode) ? openat(walk.current.Get(), name.c_str(), FolderFlags)
                                             : -1);
        struct stat opened {};
        // The folder opened must be the entry just examined; a swap between fstatat and openat is
        // caught here.
        if (!child || fstat(child.Get(), &opened) != 0 || !Same(opened, info))
            return Refused(FolderDoubt::Unusable, PathOf(walk.names, name));
        if (const FolderDoubt doubt = Judge(opened); doubt != FolderDoubt::None)
            return Refused(doubt, PathOf(walk.names, name));
        walk.current = std::move(child);
        walk.names.push_back(name);
        walk.levels.push_back(opened);
    }
    TrustedFolder trusted;
    // With no names the path is "/"; otherwise it ends in a slash, with links replaced by what
    // they led to.
    trusted.path = PathOf(walk.names);
    trusted.fd = std::move(walk.current);
    return trusted;
}

} // namespace tarvex
