// The worker: walks the queue and runs every archive through extraction, the
// internal re-pack, the external packers, the per-file choice and the
// replacement, reporting through a WorkerObserver.
#pragma once

#include "archive/engine_repack.h"
#include "archive/entry_header.h"
#include "config/app_settings.h"
#include "foundation/file_identity.h"
#include "intake/job_queue.h"
#include "worker/result_log.h"
#include "worker/run_control.h"
#include "worker/worker_observer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvex {

struct Candidate;
struct ChoiceResult;

// What the front end hands the worker at the start of a run.
struct WorkerContext {
    std::int32_t elapsedSeconds = 0;
    std::uint64_t processedBytes = 0;
    std::uint64_t remainingBytes = 0;
    // Build and test every new archive, replace nothing, change no archive.
    bool dryRun = false;
    // What the time estimate counts: each archive's uncompressed size where
    // its central directory reads, else its size. The worker fills them.
    std::uint64_t processedWork = 0;
    std::uint64_t remainingWork = 0;
    // Several workers on one queue: each takes the next index from here.
    std::atomic<std::size_t>* sharedNext = nullptr;
    // Each queued archive's work (see ArchiveWork), measured once for all
    // the workers on one queue; when absent, the worker measures it.
    const std::vector<std::uint64_t>* work = nullptr;
    // Off when the front end reports the run's total (action line, tones,
    // log) itself, as with several workers on one queue.
    bool reportTotal = true;
};

// Where the time went and which candidate earned it, for --stats.
struct CandidateStatistics {
    std::string label; // "ORG", "INT", "001" ...
    std::uint64_t entriesWon = 0;
    std::int64_t bytesSaved = 0;
    double seconds = 0; // time spent building it (extraction for ORG)
};

struct RunStatistics {
    std::vector<CandidateStatistics> candidates;
    double assemblySeconds = 0; // assembly and test
    std::uint32_t archivesFailed = 0;
    std::int64_t totalSaved = 0;
};

// The sum of the archives' sizes; an unreadable one counts 0.
std::uint64_t SumArchiveSizes(const JobQueue& queue);

// The work one archive makes: the sum of its entries' uncompressed sizes as
// its central directory gives them, or, when that cannot be read, its size.
std::uint64_t ArchiveWork(const std::string& path);

class RecompressWorker {
  public:
    RecompressWorker(const AppSettings& settings, RunControl& control, WorkerObserver& observer);

    // Runs the whole queue on the calling thread. `control.workerRunning` is
    // set while it runs.
    void Run(const JobQueue& queue, WorkerContext& context);

    const RunStatistics& Statistics() const { return statistics_; }

  private:
    enum class Outcome { Skipped, Failed, Done, Abandoned };
    struct ArchiveJob;

    Outcome ProcessArchive(std::size_t index, ArchiveJob& job);
    Outcome RunStages(ArchiveJob& job);
    Outcome DecideAndReplace(ArchiveJob& job);
    Outcome ReportWithoutReplacing(ArchiveJob& job, const ChoiceResult& choice,
                                   const std::vector<Candidate>& candidates);
    void TallyWinners(const ChoiceResult& choice, const std::vector<Candidate>& candidates);
    // The candidate of chosen blocks from `candidates`; false on a failure
    // or a stop.
    bool BuildBlocksCandidate(ArchiveJob& job, const std::vector<Candidate>& candidates);
    Outcome ReplaceWithNew(ArchiveJob& job, const std::string& newPath, const FileIdentity& newFile,
                           int newFd);
    void MarkUnchanged(ArchiveJob& job);
    bool TakeArchive(ArchiveJob& job);
    bool IsInsideScratchFolder(const std::string& path) const;
    bool ResetScratchFolders(std::string& problem);
    void RemoveScratchFolders();
    std::vector<std::string> ScratchFolders() const;
    CandidateStatistics& StatisticsFor(const std::string& label);
    void Account(std::size_t index, const ArchiveJob& job, std::uint64_t work,
                 WorkerContext& context, std::size_t queueLength);
    bool StopSeen();
    // The log entry of a candidate ended for passing the time limit.
    void NoteTimeOut(const ArchiveJob& job, const std::string& label,
                     std::chrono::milliseconds runningTime);

    void SetAction(const std::string& text);
    void AddRow(std::size_t index, const std::string& path, const std::string& status,
                const std::string& savedText);
    void Report(const ArchiveJob& job, Outcome outcome, double seconds);

    const AppSettings& settings_;
    RunControl& control_;
    WorkerObserver& observer_;
    ResultLog log_;
    std::string unzipFolder_;
    std::string internalFolder_;
    std::vector<std::string> packerFolders_;
    struct EngineSlot {
        EngineKind kind;
        std::string label; // "LDF", "ZOP"
        std::string folder;
    };
    std::vector<EngineSlot> engines_;
    std::string blocksFolder_; // empty unless INTERN-BLOCKS is on
    std::int64_t totalSaved_ = 0;
    bool dryRun_ = false;
    RunStatistics statistics_;
};

} // namespace tarvex
