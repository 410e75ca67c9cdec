// The log entries of an archive's stages, one text each for every road (a
// ZIP archive, a gzip or PNG file, the deep mode), in the user's language:
// a candidate left out of the choice and why, a candidate ended by the time
// limit.
#pragma once

#include "candidates/candidate.h"
#include "worker/archive_stages.h"

#include <chrono>
#include <string>

namespace tarvex {

// The log entry of candidate `label` left out of the choice for `reason`.
void NoteLeftOut(const ArchiveJob& job, StageEnvironment& environment, const std::string& label,
                 const std::string& reason);

// The log entry of candidate `label` ended after `runningTime` for passing
// the time limit.
void NoteTimeOut(const ArchiveJob& job, StageEnvironment& environment, const std::string& label,
                 std::chrono::milliseconds runningTime);

// Marks `candidate` left out for `reason` and logs it.
void LeaveOut(const ArchiveJob& job, StageEnvironment& environment, CandidateArchive& candidate,
              const std::string& reason);

// Marks `candidate` left out for passing the time limit and logs it.
void LeaveOutTimedOut(const ArchiveJob& job, StageEnvironment& environment,
                      CandidateArchive& candidate, std::chrono::milliseconds runningTime);

// Adds `seconds` to the time the candidate labelled `label` took, for --stats.
void AddCandidateSeconds(StageEnvironment& environment, const std::string& label, double seconds);

// Adds the time from its making to its end to `total` (a candidate's
// seconds in the statistics, the assembly's).
class StageTimer {
  public:
    explicit StageTimer(double& total) : total_(total) {}
    ~StageTimer() {
        total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;

  private:
    double& total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace tarvex
