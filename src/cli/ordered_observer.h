// Several workers on one queue, one terminal: the notifications of every
// worker are serialised onto one observer, result rows come out in queue
// order (an archive's row waits for the rows of the archives before it), and
// the statistics line is counted over all of them.
#pragma once

#include "worker/worker_observer.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace tarvex {

class OrderedObserver : public WorkerObserver {
  public:
    OrderedObserver(WorkerObserver& target, std::uint32_t total, std::uint64_t totalBytes);

    void SetActionLine(const std::string& text) override;
    void AddResultRow(std::size_t index, const std::string& archivePath, const std::string& status,
                      const std::string& savedText) override;
    void ShowStatistics(const StatisticsValues&) override {} // counted here instead
    void StepProgress() override {}                          // one step per report instead
    void ResetProgress() override {}
    void Beep(int, int) override {}
    void ArchiveFinished(const ArchiveReport& report) override;

    // Sends the rows still held back (those after an archive a stop abandoned).
    void Flush();
    std::int64_t SavedBytes() const { return saved_; }

  private:
    struct Held {
        std::optional<std::tuple<std::string, std::string, std::string>> row;
        std::optional<ArchiveReport> report;
    };
    void Send(std::size_t index, Held& held);
    void SendReady();

    std::mutex mutex_;
    WorkerObserver& target_;
    std::map<std::size_t, Held> held_;
    std::size_t nextIndex_ = 0;
    StatisticsValues values_;
    std::uint64_t totalBytes_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::int64_t saved_ = 0;
};

} // namespace tarvex
