// An archive's row on standard output for scripts: the same bytes in every
// locale.
#pragma once

#include "worker/worker_observer.h"

#include <string>
#include <string_view>

namespace tarvex {

// The row's ASCII status word: "done" (also for an archive with nothing to
// re-pack), "error", "skipped-readonly", "skipped-archive" (the archive
// mark), "skipped-type" (a path named that is not of a type taken).
std::string_view StatusWord(const ArchiveReport& report);

// The status word, the bytes saved as a plain integer (0 unless done) and
// the path escaped as in the log, separated by tabs; no line feed at the end.
std::string MachineRow(const ArchiveReport& report);

} // namespace tarvex
