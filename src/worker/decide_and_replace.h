// The end of a ZIP archive's road: the candidates that take part collected
// in tie order, the per-file choice among them, the new archive built and
// tested beside the old one, and the commit (commit_archive.h).
#pragma once

#include "worker/archive_stages.h"
#include "worker/choose_entries.h"

#include <vector>

namespace tarvex {

// The candidates of `job` that take part in the choice (none left out), in
// tie order, the original first.
std::vector<Candidate> CollectCandidates(const ArchiveJob& job);

// Collects, builds and tests, commits; adds the archive's row (and log
// entry) when it is done; job.saved holds what it saved.
ArchiveOutcome DecideAndReplace(ArchiveJob& job, StageEnvironment& environment);

} // namespace tarvex
