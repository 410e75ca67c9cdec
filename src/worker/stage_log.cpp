/*
 * Fills string-table patterns with snprintf and writes them through the run's result log as skip
 * entries. LeaveOut and LeaveOutTimedOut also mark the candidate left out with its reason, and
 * AddCandidateSeconds adds to the --stats figures.
 */
#include "worker/stage_log.h"

#include "string_table.h"
#include "worker/result_log.h"

#include <cstdio>

namespace tarvex {

void NoteLeftOut(const ArchiveJob& job, StageEnvironment& environment, const std::string& label,
                 const std::string& reason) {
    // The filled pattern is cut to fit 512 bytes, still terminated.
    char message[512];
    std::snprintf(message, sizeof message, ShownText(IDS_FAILED_LEFT_OUT).data(), label.c_str(),
                  reason.c_str());
    environment.log.WriteEntry(ResultLog::SkipEntry(Shown(IDS_LEFT_OUT), job.path, message));
}

void NoteTimeOut(const ArchiveJob& job, StageEnvironment& environment, const std::string& label,
                 std::chrono::milliseconds runningTime) {
    char seconds[32];
    // Milliseconds are shown as seconds with one decimal: 1500 ms gives "1.5".
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  static_cast<double>(runningTime.count()) / 1000.0);
    char message[256];
    std::snprintf(message, sizeof message, ShownText(IDS_ENDED_AFTER).data(), label.c_str(),
                  seconds);
    environment.log.WriteEntry(ResultLog::SkipEntry(Shown(IDS_TIMED_OUT), job.path, message));
}

void LeaveOut(const ArchiveJob& job, StageEnvironment& environment, CandidateArchive& candidate,
              const std::string& reason) {
    candidate.leftOut = true;
    candidate.leftOutReason = reason;
    // An empty reason marks the candidate without writing a log entry.
    if (!reason.empty())
        NoteLeftOut(job, environment, candidate.label, reason);
}

void LeaveOutTimedOut(const ArchiveJob& job, StageEnvironment& environment,
                      CandidateArchive& candidate, std::chrono::milliseconds runningTime) {
    candidate.leftOut = true;
    // The stored reason is the same shown timed-out text the log entry uses as its status.
    candidate.leftOutReason = Shown(IDS_TIMED_OUT);
    NoteTimeOut(job, environment, candidate.label, runningTime);
}

void AddCandidateSeconds(StageEnvironment& environment, const std::string& label, double seconds) {
    StatisticsFor(environment.statistics, label).seconds += seconds;
}

} // namespace tarvex
