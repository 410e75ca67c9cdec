// Several workers on one queue, one terminal: the notifications of every
// worker are serialised onto one terminal observer, each worker's action on
// its own line, text rows in queue order (an archive's row waits for the
// rows of the archives before it) while JSON objects go out as each archive
// ends, and the statistics line and the progress counted over all of them.
#pragma once

#include "cli/terminal_observer.h"
#include "worker/worker_observer.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace tarvex {

class OrderedObserver {
  public:
    // `total` archives holding `totalWork` bytes of content (see
    // ArchiveWork), worked on by `slots` workers.
    OrderedObserver(TerminalObserver& target, std::uint32_t total, std::uint64_t totalWork,
                    std::size_t slots);

    // The observer the worker of `slot` reports to.
    WorkerObserver& Slot(std::size_t slot) { return slots_[slot]; }

    // Sends the rows still held back (those after an archive a stop abandoned).
    void Flush();
    std::int64_t SavedBytes() const { return saved_; }

  private:
    class SlotObserver : public WorkerObserver {
      public:
        SlotObserver(OrderedObserver& owner, std::size_t slot) : owner_(owner), slot_(slot) {}
        void SetActionLine(const std::string& text) override;
        void AddResultRow(std::size_t index, const std::string& archivePath,
                          const std::string& status, const std::string& savedText) override;
        void ShowStatistics(const StatisticsValues& values) override;
        void ResetProgress() override; // the slot's worker has ended
        void Beep(int, int) override {}
        void ArchiveFinished(const ArchiveReport& report) override;
        void ArchiveStarted(std::size_t index) override;

      private:
        OrderedObserver& owner_;
        std::size_t slot_;
    };
    struct Held {
        std::optional<std::tuple<std::string, std::string, std::string>> row;
        std::optional<ArchiveReport> report;
        bool sent = false; // the report went out as the archive ended
    };
    void Send(std::size_t index, Held& held);
    void SendReady();
    void ShowValues();

    std::mutex mutex_;
    TerminalObserver& target_;
    std::deque<SlotObserver> slots_;
    std::vector<std::uint64_t> slotWork_; // how far each slot's worker got
    std::map<std::size_t, Held> held_;
    std::size_t nextIndex_ = 0;
    StatisticsValues values_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::int64_t saved_ = 0;
};

} // namespace tarvex
