// The road of a gzip or PNG file: its Deflate streams listed by its
// container, each re-packed by the built-in engines, the smallest verified
// stream of each taken, the file rebuilt, read back and compared, and put
// in the place of the old one as a ZIP archive is.
#pragma once

#include "worker/archive_stages.h"

#include <string>

namespace tarvex {

enum class FileKind { Zip, Gzip, Png };

// The kind of the file open as `fd`: by its first bytes, else by the
// ending of `path`; ZIP when neither tells.
FileKind KindOfFile(int fd, const std::string& path);

// Every stage of a gzip or PNG file; adds its row (and log entry) as
// DecideAndReplace does.
ArchiveOutcome RunStreamFileStages(ArchiveJob& job, StageEnvironment& environment, FileKind kind);

} // namespace tarvex
