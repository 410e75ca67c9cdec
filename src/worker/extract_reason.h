// What the user reads when an archive cannot be opened or unpacked: the
// cause (no end record, a truncated entry, which refusal, the system's own
// error text) with the entry it concerns, in the shown language.
#pragma once

#include "foundation/archive_lock.h"
#include "zip/extract_archive.h"

#include <string>

namespace tarvex {

std::string ExtractFailureText(const ExtractFailure& failure);

// Why the archive at `path` could not be taken for work (see ArchiveLock),
// `systemError` being the errno of its opening.
std::string TakeFailureText(ArchiveLock::Result result, const std::string& path, int systemError);

} // namespace tarvex
