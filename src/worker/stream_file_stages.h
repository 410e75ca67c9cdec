// The road of a gzip or PNG file: its Deflate streams listed by its
// container, each re-packed by the built-in engines, the smallest verified
// stream of each taken, the file rebuilt, read back and compared, and put
// in the place of the old one as a ZIP archive is.
#pragma once

#include "candidates/stream_candidates.h"
#include "png/png_options.h"
#include "worker/archive_stages.h"

#include <chrono>
#include <string>

namespace tarvex {

enum class FileKind { Zip, Gzip, Png };

// The kind of the file open as `fd`: by its first bytes, else by the
// ending of `path`; ZIP when neither tells.
FileKind KindOfFile(int fd, const std::string& path);

// The built-in engines for one Deflate stream as the settings have them,
// looking at the run's stop, pause and progress; the time limit counts the
// processor time of the threads working on the file from here.
StreamCandidateOptions EngineOptionsOf(const AppSettings& settings, RunControl& control);

// What the settings let change in a PNG beside its streams.
PngOptions PngOptionsOf(const AppSettings& settings);

// Every stage of a gzip or PNG file; adds its row (and log entry) as
// DecideAndReplace does.
ArchiveOutcome RunStreamFileStages(ArchiveJob& job, StageEnvironment& environment, FileKind kind);

} // namespace tarvex
