// The worker: walks the queue, takes each archive (lock, skip rules, scratch
// folders), runs it through its stages (archive_stages.h) and accounts and
// reports the outcome through a WorkerObserver.
#pragma once

#include "config/app_settings.h"
#include "foundation/run_record.h"
#include "intake/job_queue.h"
#include "worker/archive_host.h"
#include "worker/archive_stages.h"
#include "worker/result_log.h"
#include "worker/run_control.h"
#include "worker/run_statistics.h"
#include "worker/worker_observer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tarvex {

// What the front end hands the worker at the start of a run.
struct WorkerContext {
    // Build and test every new archive, replace nothing, change no archive.
    bool dryRun = false;
    // Several workers on one queue: each takes the next index from here.
    std::atomic<std::size_t>* sharedNext = nullptr;
    // Each queued archive's work (see ArchiveWork), measured once for all
    // the workers on one queue; when absent, the worker measures it.
    const std::vector<std::uint64_t>* work = nullptr;
    // Off when the front end reports the run's total (action line, tones,
    // log) itself, as with several workers on one queue.
    bool reportTotal = true;
    // How often the progress inside an archive is looked at; it is shown
    // when it moved.
    std::chrono::milliseconds progressInterval{250};
};

// The work one archive makes: the sum of its entries' uncompressed sizes as
// its central directory gives them, or, when that cannot be read, its size.
std::uint64_t ArchiveWork(const std::string& path);

class RecompressWorker : private ArchiveHost {
  public:
    RecompressWorker(const AppSettings& settings, RunControl& control, WorkerObserver& observer);

    // Runs the whole queue on the calling thread. `control.workerRunning` is
    // set while it runs.
    void Run(const JobQueue& queue, const WorkerContext& context);

    const RunStatistics& Statistics() const { return statistics_; }

  private:
    void PrepareRun(const WorkerContext& context);
    ArchiveOutcome ProcessArchive(std::size_t index, ArchiveJob& job);
    void FinishRun(const WorkerContext& context);
    bool TakeArchive(ArchiveJob& job);
    bool ResetScratchFolders(std::string& problem);
    void RemoveScratchFolders();
    void Account(const ArchiveJob& job, std::uint64_t work);
    void Report(const ArchiveJob& job, ArchiveOutcome outcome, double seconds);
    // The statistics now, the archive at hand counted as far as it got.
    StatisticsValues CurrentValues();
    // Shows the progress inside the archive at hand when it moved.
    void ShowArchiveProgress();
    // One notification, after the gate and never at once with another.
    template <typename Call> void Notify(Call call);

    // ArchiveHost
    void SetAction(const std::string& text) override;
    void AddRow(std::size_t index, const std::string& path, const std::string& status,
                const std::string& savedText) override;
    bool StopSeen() override;

    const AppSettings& settings_;
    RunControl& control_;
    WorkerObserver& observer_;
    ResultLog log_;
    ScratchLayout scratch_;
    RunRecord record_; // the run's scratch folder and what it makes beside archives
    std::int64_t totalSaved_ = 0;
    bool dryRun_ = false;
    RunStatistics statistics_;

    // The run's progress in bytes of archive content (see ArchiveWork). The
    // figures of finished archives change under notifyMutex_ only.
    std::mutex notifyMutex_;
    std::chrono::steady_clock::time_point runStart_;
    std::uint32_t queueLength_ = 0;
    std::uint32_t archivesFinished_ = 0;
    std::uint64_t processedBytes_ = 0;
    std::uint64_t workTotal_ = 0;
    std::uint64_t workFinished_ = 0;
    // The archive at hand: its work, and the passes its stages make over it
    // (extraction, each candidate), whose bytes RunControl::entryBytesDone sums.
    std::uint64_t archiveWork_ = 0;
    unsigned passes_ = 1;
    std::uint64_t lastShownBytes_ = 0;
};

} // namespace tarvex
