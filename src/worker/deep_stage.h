// The deep mode's stage, after the other candidates: what each entry holds
// made smaller by its kind (a nested archive, gzip, PNG, JPEG), checked by
// that kind's rules, and the entries that got smaller put into one more
// candidate archive, of new content (log mark DEP). Entries the archive's
// format needs as they stand, and entries a signature or hash list vouches
// for, are left out of it.
#pragma once

#include "deep/deep_content.h"
#include "worker/archive_stages.h"

#include <string>
#include <string_view>

namespace tarvex {

// The deep mode's options: the engines as the settings have them, each
// content's streams on one thread (the entries share the threads), the
// run's stop, pause and time limit (the processor time of the threads
// working for the candidate from here on), the scratch folder of nested
// archives.
DeepOptions DeepOptionsOf(const StageEnvironment& environment);

// Builds the candidate of new content (the job's CandidateKind::Deep: its
// entries and their kinds as notes; left out when it holds no entry) and counts the
// entries left for what vouches for them (job.vouched). Abandoned on a stop;
// a candidate that cannot be built is left out and the archive goes on.
ArchiveOutcome RunDeepStage(ArchiveJob& job, StageEnvironment& environment);

// The final test's check of an entry of new content against the original
// entry's content: the same by the original's kind.
bool SameNewContent(std::string_view original, std::string_view written,
                    const DeepOptions& options);

// The log lines of the deep mode for a done archive: the entries left for
// what vouches for them (one line per reason), and what new content saved.
std::string DeepReport(const ArchiveJob& job);

} // namespace tarvex
