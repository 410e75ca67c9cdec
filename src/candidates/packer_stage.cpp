/*
 * Turns the extraction folder into a candidate archive in one of three ways: the internal Zip
 * writer, a built-in Deflate engine through RepackWithEngine, or an external packer program
 * started from its command template. When the archive is made, the optional final command runs on
 * it and ListEntries reads it into `entries`. The time limit is shared along that path: what the
 * packer used is taken off the limit, and the final command gets the rest through RemainingLimits,
 * at least one millisecond. ListFolderTree fixes the order in which the internal writer adds
 * files.
 */
#include "candidates/packer_stage.h"

#include "candidates/expand_command.h"
#include "config/packer_specs.h"
#include "foundation/folder_entries.h"
#include "foundation/path_utils.h"
#include "zip/extract_archive.h"
#include "zip/zip_writer.h"

#include <algorithm>
#include <new>
#include <sys/stat.h>

namespace tarvex {

void ListFolderTree(const std::string& folder, std::vector<std::string>& paths, bool recurse,
                    bool reset) {
    // Only the outermost call clears; the recursive calls pass false so that they append to the
    // same list.
    if (reset)
        paths.clear();
    ForEachFolderEntry(folder, [&](std::string_view name) {
        const std::string path = JoinPath(folder, name);
        struct stat info {};
        // lstat does not follow links, so a link to a folder is dropped rather than entered.
        if (lstat(path.c_str(), &info) != 0 || (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)))
            return; // gone, or a "system" entry
        // The recursion comes before the push, which puts each folder after its contents; with
        // `recurse` false, folders are still listed but not entered.
        if (S_ISDIR(info.st_mode) && recurse)
            ListFolderTree(path, paths, true, false);
        paths.push_back(path);
    });
}

std::vector<FolderItem> ListFolderItems(const std::string& folder) {
    std::vector<std::string> paths;
    ListFolderTree(folder, paths, true, true);
    const std::string root = WithTrailingSlash(folder);
    std::vector<FolderItem> items;
    items.reserve(paths.size());
    for (std::string& path : paths) {
        // Skips anything not strictly below the root. Example: for folder "/tmp/x", the path
        // "/tmp/x/a/b" gets the name "a/b".
        if (!path.starts_with(root) || path.size() == root.size())
            continue;
        std::string name = path.substr(root.size());
        items.push_back({std::move(path), std::move(name)});
    }
    return items;
}

namespace {

ProcessResult RunPackerProgram(const AppSettings& settings, const PackerSpec& spec,
                               const std::string& candidatePath, const std::string& workingFolder,
                               PackerProcessSlot& slot, const ProcessLimits& limits) {
    const auto program = ResolveExecutable(spec.executable, settings.programFolder);
    // An executable that cannot be resolved gives a default result and starts nothing.
    if (!program)
        return {};
    const int nice = NiceValueFromPriority(ThreadPriorityFromName(settings.threadPriority));
    ProcessResult result;
    std::chrono::milliseconds used{0};
    // Usually one run; more when the items would outgrow the argument limit,
    // each adding to the same candidate within what is left of the limit.
    for (std::vector<std::string>& arguments : ExpandCommandInRuns(
             *program, spec.commandTemplate, candidatePath, workingFolder, ArgumentSpace())) {
        ProcessCommand command;
        command.arguments = std::move(arguments);
        command.workingDirectory = workingFolder;
        ProcessLimits rest = limits;
        // Each run gets the limit less what the earlier runs used: with 10000 ms and a first run
        // of 7000 ms, the second run gets 3000 ms; a limit already used up gives 1 ms.
        if (limits.timeLimit.count() > 0)
            rest.timeLimit = std::max(limits.timeLimit - used, std::chrono::milliseconds{1});
        result = RunProcess(command, nice, settings.showPackerWindow, slot, rest);
        used += result.runningTime;
        // The first run that fails or does not exit normally stops the rest.
        if (result.end != ProcessEnd::Exited || result.exitCode != 0)
            break;
    }
    // The end and exit code are the last run's, while the time covers every run.
    result.runningTime = used;
    return result;
}

CandidateEnd EndOf(const ProcessResult& result) {
    switch (result.end) {
    case ProcessEnd::TimedOut:
        return CandidateEnd::TimedOut;
    case ProcessEnd::Ended:
        return CandidateEnd::Ended;
    // Exited, and any other end not named above, is judged by the exit code alone.
    default:
        return result.exitCode == 0 ? CandidateEnd::Built : CandidateEnd::Failed;
    }
}

// What is left of `limits` after `used`; at least a moment, so that a limit
// used up ends the next program at once rather than lifting the limit.
ProcessLimits RemainingLimits(const ProcessLimits& limits, std::chrono::milliseconds used) {
    ProcessLimits rest = limits;
    // A limit of zero or less is passed on unchanged.
    if (limits.timeLimit.count() > 0)
        rest.timeLimit = std::max(limits.timeLimit - used, std::chrono::milliseconds{1});
    return rest;
}

} // namespace

ProcessResult RunFinalStep(const AppSettings& settings, const std::string& candidatePath,
                           const std::string& workingFolder, PackerProcessSlot& slot,
                           const ProcessLimits& limits) {
    return RunPackerProgram(settings, settings.finalStep, candidatePath, workingFolder, slot,
                            limits);
}

namespace {

// The final command on a new candidate, then its listing.
// Runs the final command, when there is one, and lists the candidate; the
// command's processor time is added to `finalTime` when given, and
// `finalTimedOut` set when the command passed its limit.
bool FinishCandidate(const AppSettings& settings, const std::string& candidatePath,
                     const std::string& extractionFolder, EntryList& entries,
                     PackerProcessSlot& slot, const ProcessLimits& limits = {},
                     std::chrono::milliseconds* finalTime = nullptr,
                     bool* finalTimedOut = nullptr) {
    if (!settings.finalStep.executable.empty()) {
        const ProcessResult finished =
            RunFinalStep(settings, candidatePath, extractionFolder, slot, limits);
        if (finalTime != nullptr)
            *finalTime += finished.runningTime;
        if (finalTimedOut != nullptr)
            *finalTimedOut = finished.end == ProcessEnd::TimedOut;
        // When the final command fails, `entries` stay as they were and the candidate is not
        // built.
        if (finished.exitCode != 0)
            return false;
    }
    return ListEntries(candidatePath, entries);
}

} // namespace

CandidateOutcome RepackInternal(const AppSettings& settings, const std::string& candidatePath,
                                const std::string& extractionFolder, EntryList& entries,
                                PackerProcessSlot& slot, const ProcessLimits& limits,
                                std::atomic<std::uint64_t>* bytesDone, const PauseSwitch* pause) {
    CandidateOutcome outcome;
    // Nothing is written and `entries` stay as given, yet the candidate counts as built.
    if (settings.skipInternZip) {
        outcome.end = CandidateEnd::Built;
        return outcome;
    }
    // The processor time of the packing, which scales the packer programs'
    // limit: the same on a busy machine as on an idle one.
    WorkClock clock;
    // Charges this thread's processor time to `clock` for as long as the charge lives, which is
    // the whole function.
    const WorkClock::Charge charge(&clock);
    ZipWriter writer;
    if (!writer.Create(candidatePath))
        return outcome;
    // Between files and between the pieces of a large one: held while
    // paused, ended by a stop at once.
    const auto endedNow = [&limits] { return limits.endNow != nullptr && limits.endNow->load(); };
    const auto stopped = [&limits, &endedNow, pause] {
        if (pause != nullptr)
            pause->WaitWhilePaused(limits.endNow, nullptr);
        return endedNow();
    };
    writer.StopWhen(stopped);
    bool ok = true;
    for (const FolderItem& item : ListFolderItems(extractionFolder)) {
        // After a failed file nothing more is added; the loop breaks here so that the writer is
        // still closed below.
        if (!ok || stopped()) {
            ok = false;
            break;
        }
        ok = writer.AddFile(item.path, item.name);
        struct stat info {};
        // Counted after AddFile whether or not it succeeded; folders add nothing, since only
        // regular files are sized.
        if (bytesDone != nullptr && lstat(item.path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            bytesDone->fetch_add(static_cast<std::uint64_t>(info.st_size),
                                 std::memory_order_relaxed);
    }
    // Close is called first so that it runs even after a failure; with the operands the other way
    // round, a false `ok` would skip closing.
    ok = writer.Close() && ok;
    if (!ok) {
        // Any other failure leaves the end as the default outcome has it.
        if (endedNow())
            outcome.end = CandidateEnd::Ended;
        return outcome;
    }
    outcome.packed = true;
    // Taken before FinishCandidate, so the final command's time is not in it.
    outcome.runningTime = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Spent());
    if (FinishCandidate(settings, candidatePath, extractionFolder, entries, slot, limits))
        outcome.end = CandidateEnd::Built;
    else if (limits.endNow != nullptr && limits.endNow->load())
        outcome.end = CandidateEnd::Ended;
    return outcome;
}

CandidateOutcome
RepackWithEngineStage(const AppSettings& settings, EngineKind kind,
                      const std::string& candidatePath, const std::string& extractionFolder,
                      EntryList& entries, PackerProcessSlot& slot,
                      const std::atomic<bool>* stopRequested, const ProcessLimits& limits,
                      std::atomic<std::uint64_t>* bytesDone, const PauseSwitch* pause) {
    // The processor time of every thread working for the candidate.
    const WorkLimit budget(limits.timeLimit);
    // Puts this thread's processor time on the budget's clock, the clock the engine's deadline is
    // checked against.
    const WorkClock::Charge charge(budget.clock.get());
    EngineOptions options;
    options.kind = kind;
    options.zopfliIterations = settings.zopfliIterations;
    options.zopfliBaseIterations = settings.zopfliBaseIterations;
    options.zopfliMaxSize = settings.zopfliMaxSize;
    options.zopfliSkipGain = settings.zopfliSkipGain;
    options.optimalIterations = settings.optimalIterations;
    options.optimalMaxSize = settings.optimalMaxSize;
    options.threads = settings.engineThreads;
    options.stopRequested = stopRequested;
    options.bytesDone = bytesDone;
    options.pause = pause;
    // Without a positive limit neither deadline is set; the stronger runs get a WorkLimit of their
    // own, of the same length, started here.
    if (limits.timeLimit.count() > 0) {
        options.deadline = budget;
        options.strongerDeadline = WorkLimit(limits.timeLimit);
    }
    CandidateOutcome outcome;
    // The engine's threads and the final command's processes.
    std::chrono::milliseconds finalTime{0};
    bool finalTimedOut = false;
    // The engine's processor time plus the final command's running time, which FinishCandidate
    // adds to `finalTime`.
    const auto used = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(budget.clock->Spent()) +
               finalTime;
    };
    // What ended the work, once it did not build: a stop, the time limit.
    const auto ended = [&] {
        outcome.runningTime = used();
        // A stop comes before the time limit; when neither applies, as with a write error, the end
        // stays as the default outcome has it.
        if (stopRequested != nullptr && stopRequested->load())
            outcome.end = CandidateEnd::Ended;
        else if (finalTimedOut ||
                 (limits.timeLimit.count() > 0 && outcome.runningTime >= limits.timeLimit))
            outcome.end = CandidateEnd::TimedOut;
        return outcome;
    };
    try {
        outcome.packed = RepackWithEngine(options, candidatePath, extractionFolder);
    } catch (const std::bad_alloc&) {
        // Only an allocation failure is caught here.
        outcome.end = CandidateEnd::OutOfMemory;
        outcome.runningTime = used();
        return outcome;
    }
    if (!outcome.packed)
        return ended();
    // The final command gets only what the engine left: with a 60000 ms limit and 45000 ms used,
    // it has 15000 ms.
    if (!FinishCandidate(settings, candidatePath, extractionFolder, entries, slot,
                         RemainingLimits(limits, used()), &finalTime, &finalTimedOut))
        return ended();
    outcome.end = CandidateEnd::Built;
    outcome.runningTime = used();
    return outcome;
}

CandidateOutcome RunExternalPacker(const AppSettings& settings, std::size_t packerIndex,
                                   const std::string& candidatePath,
                                   const std::string& extractionFolder, EntryList& entries,
                                   PackerProcessSlot& slot, const ProcessLimits& limits) {
    CandidateOutcome outcome;
    // An index past the configured packers gives the default outcome and runs nothing.
    if (packerIndex >= settings.packers.size())
        return outcome;
    const ProcessResult packed = RunPackerProgram(settings, settings.packers[packerIndex],
                                                  candidatePath, extractionFolder, slot, limits);
    outcome.runningTime = packed.runningTime;
    outcome.end = EndOf(packed);
    outcome.exitCode = packed.exitCode;
    if (outcome.end != CandidateEnd::Built)
        return outcome;
    if (!settings.finalStep.executable.empty()) {
        // The final command's end and exit code replace the packer's, and its time is added to the
        // packer's.
        const ProcessResult finished = RunFinalStep(settings, candidatePath, extractionFolder, slot,
                                                    RemainingLimits(limits, outcome.runningTime));
        outcome.runningTime += finished.runningTime;
        outcome.end = EndOf(finished);
        outcome.exitCode = finished.exitCode;
        if (outcome.end != CandidateEnd::Built)
            return outcome;
    }
    // A listing that fails turns a built candidate into Failed.
    if (!ListEntries(candidatePath, entries))
        outcome.end = CandidateEnd::Failed;
    return outcome;
}

} // namespace tarvex
