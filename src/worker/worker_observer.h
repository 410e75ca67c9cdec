// The notifications through which the worker shows its progress, plus the
// request for the end-of-run tones. A window applies each one on its own
// thread before the worker goes on; a terminal prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvex {

struct StatisticsValues {
    std::uint32_t done = 0; // archives finished
    std::uint32_t total = 0;
    std::int64_t savedBytes = 0;
    std::optional<std::uint32_t> secondsLeft; // none until something is done
    std::uint64_t processedBytes = 0;         // the finished archives' sizes
    // How far the run is in bytes of archive content (see ArchiveWork),
    // inside the archives at hand too; the archive count when workTotal is 0.
    std::uint64_t workDone = 0;
    std::uint64_t workTotal = 0;
};

// The share of the run done, from 0 to 1.
double DoneShare(const StatisticsValues& values);

// The seconds the rest of the work takes at the speed so far; none while
// nothing is done.
std::optional<std::uint32_t> EstimateSecondsLeft(std::uint64_t workDone, std::uint64_t workTotal,
                                                 double elapsedSeconds);

enum class ArchiveState { Done, Failed, Skipped };

// Why an archive was skipped: the read-only or archive mark, a type not
// taken (a path named), or nothing in it to re-pack (empty, folders only).
// NotStarted: a stop came before the worker reached it (front ends report it).
enum class SkipReason { None, ReadOnly, ArchiveMark, OtherType, NothingToPack, NotStarted };

// One archive's outcome in figures, for front ends that report more than the row.
struct ArchiveReport {
    std::size_t index = 0; // its place in the queue, from 0
    bool queued = false;   // false for a path named that was not queued
    std::string path;
    ArchiveState state = ArchiveState::Done;
    std::uint64_t bytesBefore = 0;
    std::uint64_t bytesAfter = 0; // the new archive's size; bytesBefore when none was made
    double seconds = 0;
    std::vector<std::pair<std::string, std::uint64_t>> winners; // entries won per candidate
    std::vector<std::pair<std::string, std::int64_t>> savedBy;  // bytes saved per candidate
    // Why it failed or was skipped, in the shown language; empty for an
    // archive done and for one with nothing to re-pack.
    std::string message;
    SkipReason skip = SkipReason::None;
    // The deep mode: whether it was on, what the entries of new content
    // saved, and which they are with their kind ("PNG").
    bool deep = false;
    std::int64_t deepSaved = 0;
    std::vector<std::pair<std::string, std::string>> deepEntries;
    // A PNG file's filter strategy per stream and its reduction (see ArchiveJob).
    std::vector<std::pair<std::string, std::string>> pngFilters;
    std::string pngReduction;
    // Beside deepEntries: a PNG entry's filter strategies and reduction.
    std::vector<std::vector<std::string>> deepPngFilters;
    std::vector<std::string> deepPngReductions;
};

class WorkerObserver {
  public:
    virtual ~WorkerObserver() = default;
    virtual void SetActionLine(const std::string& text) = 0;
    virtual void AddResultRow(std::size_t index, const std::string& archivePath,
                              const std::string& status, const std::string& savedText) = 0;
    // The statistics line and the progress: after each archive, and while
    // one is worked on whenever its candidates got further.
    virtual void ShowStatistics(const StatisticsValues& values) = 0;
    virtual void ResetProgress() = 0;
    // A tone of `hertz` for `milliseconds`; returns when it has sounded.
    virtual void Beep(int hertz, int milliseconds) = 0;
    // After the row of an archive that was processed or skipped (not after
    // one a stop abandoned).
    virtual void ArchiveFinished(const ArchiveReport&) {}
    // Before the worker's first step on the archive of queue index `index`.
    virtual void ArchiveStarted(std::size_t) {}
    // The run's total, in the shown language, once at its end; by default
    // the last action line.
    virtual void ShowTotal(const std::string& text) { SetActionLine(text); }
};

// The total line: what the run saved (or, dry, would save), in the shown
// language, with the user's thousands separator; "1 byte", not "1 bytes".
std::string TotalText(std::int64_t saved, bool dryRun);

// The statistics line: files left, percent done, time left (left out while
// unknown), bytes saved and the ratio, with `separator` as the thousands
// separator.
std::string StatisticsText(const StatisticsValues& values, std::string_view separator);
std::string StatisticsText(const StatisticsValues& values);

} // namespace tarvex
