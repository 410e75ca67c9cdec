// Shows the worker's notifications in a terminal: result rows (text, or one
// JSON object per archive) on standard output; on standard error, when it is
// a terminal, the action lines (one per slot) and a progress bar with the
// statistics, redrawn in place. Standard error that is no terminal gets no
// progress at all.
#pragma once

#include "worker/worker_observer.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvex {

class TerminalObserver : public WorkerObserver {
  public:
    enum class Rows { Text, Json, JsonDryRun };
    TerminalObserver(std::FILE* out, std::FILE* err, bool quiet, bool interactive,
                     Rows rows = Rows::Text);

    void SetActionLine(const std::string& text) override;
    void AddResultRow(std::size_t index, const std::string& archivePath, const std::string& status,
                      const std::string& savedText) override;
    void ShowStatistics(const StatisticsValues& values) override;
    void ResetProgress() override;
    void Beep(int, int) override {}
    // The row (text or JSON) and, on standard error, why an archive failed
    // or was skipped.
    void ArchiveFinished(const ArchiveReport& report) override;
    // Remembered for NotStarted.
    void ArchiveStarted(std::size_t index) override;
    // The queue indices below `count` that no worker started (a stop came first).
    std::vector<std::size_t> NotStarted(std::size_t count) const;
    // Kept for Finish: the total is printed once, by the caller.
    void ShowTotal(const std::string& text) override { totalText_ = text; }

    // Several workers at once: one action line for each of `count` slots,
    // shown from the next notification on. SetActionLine goes back to a
    // single line.
    void SetSlotCount(std::size_t count);
    void SetSlotAction(std::size_t slot, const std::string& text);

    // -v: after each archive done, a line on standard error with its sizes,
    // its time and the candidate that saved most, named by `names` (the
    // packer programs for "001" ...) where it has the label.
    void SetVerbose(std::map<std::string, std::string> names) {
        verbose_ = true;
        candidateNames_ = std::move(names);
    }

    // The status lines are fitted to the terminal's width as it is at each
    // drawing; `columns` other than 0 stands for it (for tests).
    void SetColumns(std::size_t columns) { columns_ = columns; }
    // Draws the status lines anew (after the terminal was resized).
    void Redraw();

    // Leaves the status lines behind and gives the run's total.
    const std::string& Finish();

    // A row that cannot be written (standard output closed, disk full) asks
    // the run to stop after the step at hand; the log still gets every line.
    void StopOnOutputFailure(std::function<void()> stop) { stopOnFailure_ = std::move(stop); }
    bool OutputFailed() const { return outputFailed_; }
    // Text rows keep the queue's order; a JSON object, which names its
    // archive and its place in the queue, is written as its archive ends.
    bool RowsInQueueOrder() const { return rows_ == Rows::Text; }

  private:
    void ClearStatus();
    void NoteWrite(bool written);
    void DrawStatus();
    std::size_t LineColumns() const; // npos: no limit

    std::FILE* out_;
    std::FILE* err_;
    bool quiet_;
    bool interactive_;
    Rows rows_;
    std::size_t drawnLines_ = 0; // the status lines on the screen
    std::string action_;         // the last action text
    std::vector<std::string> slotActions_{std::string()};
    std::string statistics_;
    StatisticsValues values_;
    std::string totalText_;
    std::function<void()> stopOnFailure_;
    bool outputFailed_ = false;
    std::vector<bool> started_;
    std::size_t columns_ = 0;
    bool verbose_ = false;
    std::map<std::string, std::string> candidateNames_;
};

// The -v line of an archive done: "1,000 bytes -> 900 bytes in 1.2 s, most
// saved by zip", in the shown language; `names` as for SetVerbose.
std::string VerboseText(const ArchiveReport& report,
                        const std::map<std::string, std::string>& names);

} // namespace tarvex
