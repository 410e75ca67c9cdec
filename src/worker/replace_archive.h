// Puts a verified new archive in the place of the old one so that the
// archive's path holds a complete archive at every instant, and never when
// the old one changed meanwhile.
#pragma once

#include "foundation/file_identity.h"

#include <functional>
#include <string>

namespace tarvex {

struct ReplaceRequest {
    std::string archivePath;
    std::string newPath;    // the verified new archive beside it
    std::string backupPath; // the old content's name while renames move it
    int originalFd = -1;    // the old archive, held open (and locked) since the start
    FileIdentity original;  // what it was then
    FileIdentity newFile;   // the new archive as written
    // Runs in the instant between the last check and the exchange: where a
    // test puts what another program might do then.
    std::function<void()> beforeExchange;
};

enum class ReplaceResult {
    Replaced,
    Changed, // the old archive or its path changed: it stays as the other program left it
    Failed,  // the file system refused a step: the old archive stays
};

enum class ReplaceMethod {
    Automatic, // exchange; where the file system cannot, the fallbacks below
    HardLink,  // a second name for the old content, then one plain rename over the path
    Renames,   // for file systems without hard links: old aside, new in, old deleted
};

// Exchange (`renameat2` RENAME_EXCHANGE, both names relative to their
// folders' descriptors), then a check of both names and of the old file:
// when the archive's path does not hold the new file (another file took the
// new file's name in the instant before), the new file's name does not hold
// the old archive, or the old archive changed between the last check and
// the exchange, the two are exchanged back. Only then is the old content deleted and the folder
// synced. The fallbacks keep that order with plain renames. An existing `backupPath` is left alone
// and makes the replacement fail: an interrupted run may have left the only copy there.
ReplaceResult ReplaceArchive(const ReplaceRequest& request,
                             ReplaceMethod method = ReplaceMethod::Automatic);

enum class PlaceResult {
    Placed,
    NameTaken, // `target` names something already: it stays as it is
    Failed,
};

// Gives the new archive at `newPath` the name `target` in one step, where
// nothing holds that name yet: what holds it is never replaced.
PlaceResult PlaceUnderFreeName(const std::string& newPath, const std::string& target);

// Deletes `path` only when it still names the file `identity` describes.
bool DeleteIfSameFile(const std::string& path, const FileIdentity& identity);

} // namespace tarvex
