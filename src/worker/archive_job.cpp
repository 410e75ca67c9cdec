/*
 * Finds the first candidate of a kind by linear search, giving a pointer into the vector, or null
 * when none matches.
 */
#include "worker/archive_job.h"

#include <algorithm>

namespace tarvex {

CandidateArchive* ArchiveJob::Find(CandidateKind kind) {
    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [kind](const CandidateArchive& c) { return c.kind == kind; });
    return found == candidates.end() ? nullptr : &*found;
}

} // namespace tarvex
