// Carries the worker's notifications to the window: each is applied on the
// window's thread while the worker waits.
#pragma once

#include "worker/worker_observer.h"

namespace tarvex {

class MainDialog;

class DialogObserver : public WorkerObserver {
  public:
    explicit DialogObserver(MainDialog& dialog) : dialog_(dialog) {}
    void SetActionLine(const std::string& text) override;
    void AddResultRow(std::size_t index, const std::string& archivePath, const std::string& status,
                      const std::string& savedText) override;
    void ShowStatistics(const StatisticsValues& values) override;
    void ResetProgress() override;
    void Beep(int hertz, int milliseconds) override;
    // A failed archive's reason, shown with its row.
    void ArchiveFinished(const ArchiveReport& report) override;

  private:
    MainDialog& dialog_;
};

} // namespace tarvex
