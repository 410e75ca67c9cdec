// The end of one archive's road: the per-file choice among the candidates,
// the new archive built and tested beside the old one, and the replacement.
#pragma once

#include "worker/archive_stages.h"

namespace tarvex {

// Adds the archive's row (and log entry) when it is done; job.saved holds
// what it saved.
ArchiveOutcome DecideAndReplace(ArchiveJob& job, StageEnvironment& environment);

} // namespace tarvex
