// The road of one archive once it is locked and may be worked on: the format
// check, extraction, the candidates in tie order (zlib, the engines, the
// packer programs, the chain of blocks, the deep mode's new content), then
// the choice and the replacement (decide_and_replace.h).
#pragma once

#include "candidates/candidate.h"
#include "config/app_settings.h"
#include "foundation/run_record.h"
#include "worker/archive_host.h"
#include "worker/archive_job.h"
#include "worker/result_log.h"
#include "worker/run_control.h"
#include "worker/run_statistics.h"

#include <string>
#include <vector>

namespace tarvex {

enum class ArchiveOutcome { Skipped, Failed, Done, Abandoned };

// The scratch folders of one worker, inside the run's own folder (see
// RunRecord), each emptied before every archive.
struct ScratchLayout {
    // The folder of each candidate the settings make, in tie order.
    struct CandidateFolder {
        CandidateKind kind = CandidateKind::Zlib;
        std::size_t packer = 0; // from 1, of packers
        std::string folder;
    };
    std::string unzip;
    std::vector<CandidateFolder> candidates;
    // Empty unless the deep mode is on: the folder its nested archives are
    // worked on in.
    std::string deepWork;

    std::vector<std::string> All() const;
};

// Everything the stages work with, lent by the worker for one archive.
struct StageEnvironment {
    const AppSettings& settings;
    RunControl& control;
    ArchiveHost& host;
    ResultLog& log;
    const ScratchLayout& scratch;
    RunRecord& record; // what the run makes beside the archives is listed here
    RunStatistics& statistics;
    bool dryRun = false;
};

// Runs every stage on `job`; the reason of a failure is left in job.message.
ArchiveOutcome RunStages(ArchiveJob& job, StageEnvironment& environment);

// The bytes of the archive's content (its entries' uncompressed sizes,
// saturating): one pass of a stage over all of it.
std::uint64_t ContentBytes(const ArchiveJob& job);

} // namespace tarvex
