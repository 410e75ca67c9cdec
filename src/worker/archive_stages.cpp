#include "worker/archive_stages.h"

#include "candidates/packer_stage.h"
#include "string_table.h"
#include "worker/choose_entries.h"
#include "worker/decide_and_replace.h"
#include "zip/extract_archive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tarvex {

namespace {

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

// Why the archive's format forbids rebuilding it; empty when it does not.
std::string FormatRefusalText(const FormatRules& rules) {
    switch (rules.refusal) {
    case FormatRefusal::ApkSigningBlock:
        return Text(IDS_REFUSED_APK_SIGNED);
    case FormatRefusal::Aligned:
        return Text(IDS_REFUSED_ZIPALIGNED);
    case FormatRefusal::SignedBytes:
        return Text(IDS_REFUSED_FORMAT_RULE) + ".signature.p7s";
    case FormatRefusal::None:
        break;
    }
    return {};
}

// The log entry of a candidate ended for passing the time limit.
void NoteTimeOut(const ArchiveJob& job, StageEnvironment& environment, const std::string& label,
                 std::chrono::milliseconds runningTime) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  static_cast<double>(runningTime.count()) / 1000.0);
    char message[256];
    std::snprintf(message, sizeof message, LoadText(IDS_ENDED_AFTER).data(), label.c_str(),
                  seconds);
    environment.log.WriteEntry(ResultLog::SkipEntry(Text(IDS_TIMED_OUT), job.path, message));
}

ArchiveOutcome Extract(ArchiveJob& job, StageEnvironment& environment) {
    StageTimer timer(StatisticsFor(environment.statistics, "ORG").seconds);
    ZipError error = ZipError::None;
    if (ExtractArchive(job.path, environment.scratch.unzip, job.own, &error))
        return ArchiveOutcome::Done;
    job.message = Text(error == ZipError::TrailingBytes   ? IDS_TRAILING_BYTES
                       : error == ZipError::UnlistedBytes ? IDS_UNLISTED_BYTES
                       : error == ZipError::Ambiguous     ? IDS_AMBIGUOUS_END
                                                          : IDS_EXTRACT_FAILED);
    EntryList listed;
    if (ListEntries(job.path, listed) && DeepestFolderLevel(listed) > MaxFolderDepth) {
        char text[256];
        std::snprintf(text, sizeof text, LoadText(IDS_NESTED_TOO_DEEP).data(),
                      static_cast<unsigned>(MaxFolderDepth));
        job.message = text;
    }
    return ArchiveOutcome::Failed;
}

ArchiveOutcome RepackWithEngines(ArchiveJob& job, StageEnvironment& environment) {
    const AppSettings& settings = environment.settings;
    RunControl& control = environment.control;
    const ScratchLayout& scratch = environment.scratch;
    {
        StageTimer timer(StatisticsFor(environment.statistics, "INT").seconds);
        if (!RepackInternal(settings, job.internalPath, scratch.unzip, job.internal,
                            control.packerProcess)) {
            job.message = Text(IDS_INTERNAL_FAILED);
            return ArchiveOutcome::Failed;
        }
    }
    const ProcessLimits limits{std::chrono::milliseconds(settings.packerTimeout * 1000),
                               &control.endNow};
    for (std::size_t e = 0; e < scratch.engines.size(); ++e) {
        const std::string& label = scratch.engines[e].label;
        StageTimer timer(StatisticsFor(environment.statistics, label).seconds);
        const auto start = std::chrono::steady_clock::now();
        if (RepackWithEngineStage(settings, scratch.engines[e].kind, job.enginePaths[e],
                                  scratch.unzip, job.engineLists[e], control.packerProcess,
                                  &control.stopRequested, limits))
            continue;
        if (environment.host.StopSeen()) // the engines look for a stop between pieces of work
            return ArchiveOutcome::Abandoned;
        const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (limits.timeLimit.count() > 0 && used >= limits.timeLimit) {
            job.engineTimedOut[e] = true;
            NoteTimeOut(job, environment, label, used);
            continue;
        }
        job.message = Text(IDS_INTERNAL_FAILED);
        return ArchiveOutcome::Failed;
    }
    return ArchiveOutcome::Done;
}

ArchiveOutcome RunPackers(ArchiveJob& job, StageEnvironment& environment) {
    const ProcessLimits limits{std::chrono::milliseconds(environment.settings.packerTimeout * 1000),
                               &environment.control.endNow};
    bool packerFailed = false;
    const std::size_t packerCount = environment.scratch.packers.size();
    for (std::size_t k = 0; k < packerCount; ++k) {
        if (environment.host.StopSeen()) // checkpoint 3
            break;
        char action[256];
        std::snprintf(action, sizeof action, ShownText(IDS_EXTERNAL_PACKING).data(),
                      static_cast<unsigned>(k + 1), static_cast<unsigned>(packerCount));
        environment.host.SetAction(action + job.fileName);
        const std::string label = PackerMark(k + 1).substr(1);
        StageTimer timer(StatisticsFor(environment.statistics, label).seconds);
        const CandidateOutcome outcome = RunExternalPacker(
            environment.settings, k, job.packerPaths[k], environment.scratch.unzip,
            job.packerLists[k], environment.control.packerProcess, limits);
        if (outcome.end == CandidateEnd::Ended)
            return ArchiveOutcome::Abandoned;
        if (outcome.end == CandidateEnd::TimedOut) {
            job.packerTimedOut[k] = true;
            NoteTimeOut(job, environment, label, outcome.runningTime);
            continue;
        }
        if (outcome.end != CandidateEnd::Built) {
            packerFailed = true;
            break;
        }
    }
    if (environment.host.StopSeen()) // checkpoint 4
        return ArchiveOutcome::Abandoned;
    if (packerFailed) {
        job.message = Text(IDS_EXTERNAL_FAILED);
        return ArchiveOutcome::Failed;
    }
    return ArchiveOutcome::Done;
}

} // namespace

std::vector<std::string> ScratchLayout::All() const {
    std::vector<std::string> folders{unzip};
    folders.insert(folders.end(), packers.begin(), packers.end());
    folders.push_back(internal);
    for (const Engine& engine : engines)
        folders.push_back(engine.folder);
    if (!blocks.empty())
        folders.push_back(blocks);
    return folders;
}

ArchiveOutcome RunStages(ArchiveJob& job, StageEnvironment& environment) {
    ArchiveHost& host = environment.host;
    host.SetAction(Shown(IDS_EXTRACTING) + job.fileName);
    job.rules = ExamineArchiveFormat(job.path);
    if (const std::string refusal = FormatRefusalText(job.rules); !refusal.empty()) {
        job.message = refusal;
        return ArchiveOutcome::Failed;
    }
    if (const ArchiveOutcome extracted = Extract(job, environment);
        extracted != ArchiveOutcome::Done)
        return extracted;
    if (host.StopSeen()) // checkpoint 2
        return ArchiveOutcome::Abandoned;
    if (std::all_of(job.own.begin(), job.own.end(),
                    [](const EntryHeader& entry) { return entry.IsDirectory(); })) {
        // Empty, or folders only: nothing to re-pack, nothing wrong.
        host.AddRow(job.index, job.path, Text(IDS_DONE), "0");
        environment.log.WriteEntry(ResultLog::DoneEntry(job.path, "0", ""));
        return ArchiveOutcome::Skipped;
    }

    host.SetAction(Shown(IDS_INTERNAL_PACKING) + job.fileName);
    if (const ArchiveOutcome repacked = RepackWithEngines(job, environment);
        repacked != ArchiveOutcome::Done)
        return repacked;
    if (const ArchiveOutcome packed = RunPackers(job, environment); packed != ArchiveOutcome::Done)
        return packed;
    host.SetAction(Shown(IDS_ANALYSING) + job.fileName);
    return DecideAndReplace(job, environment);
}

} // namespace tarvex
