// The candidates: the internal re-pack at Deflate level 9 and the external
// packer programs, each followed by the optional final command.
#pragma once

#include "candidates/engine_repack.h"
#include "config/app_settings.h"
#include "foundation/process_runner.h"
#include "zip/entry_header.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace tarvex {

// Every file and folder beneath `folder` as absolute paths, depth first, each
// folder after everything beneath it. "System" entries (links, devices...)
// are left out and never entered.
void ListFolderTree(const std::string& folder, std::vector<std::string>& paths, bool recurse,
                    bool reset);

// Everything beneath `folder` in ListFolderTree order, each with its name
// relative to `folder`: what a new candidate archive holds.
struct FolderItem {
    std::string path;
    std::string name;
};
std::vector<FolderItem> ListFolderItems(const std::string& folder);

// How the work on one candidate ended: built and listed, failed, ended for
// passing its time limit, or ended by an immediate stop.
enum class CandidateEnd { Built, Failed, TimedOut, Ended };

struct CandidateOutcome {
    CandidateEnd end = CandidateEnd::Failed;
    // The programs' running time, without the time they were held paused.
    std::chrono::milliseconds runningTime{0};
    // Of a failed candidate: the exit code of the program that failed; 0
    // when the programs succeeded but the candidate cannot be listed.
    std::uint32_t exitCode = 0;
};

// Runs the final command on `candidatePath` inside `workingFolder`.
ProcessResult RunFinalStep(const AppSettings& settings, const std::string& candidatePath,
                           const std::string& workingFolder, PackerProcessSlot& slot,
                           const ProcessLimits& limits);

// Packs everything in `extractionFolder` into `candidatePath`, runs the
// final command on it within `limits` and lists it. With SKIP-INTERNZIP on
// it does nothing and succeeds with an empty list. `packingTime`, when
// given, gets the time the packing took, without the final command, once
// the packing succeeded. `bytesDone`, when given, grows by each file's size
// as it is packed. While `pause` is on, the packing waits before its next
// file or piece of a file (until resumed or `limits.endNow` is set); that
// time is not counted. A set `limits.endNow` ends the packing there, with
// false and no packing time.
bool RepackInternal(const AppSettings& settings, const std::string& candidatePath,
                    const std::string& extractionFolder, EntryList& entries,
                    PackerProcessSlot& slot, const ProcessLimits& limits = {},
                    std::chrono::milliseconds* packingTime = nullptr,
                    std::atomic<std::uint64_t>* bytesDone = nullptr,
                    const PauseSwitch* pause = nullptr);

// Packs everything in `extractionFolder` with a built-in engine, then runs
// the final command and lists the candidate. A set `stopRequested`, or the
// end of `limits.timeLimit` counted from the call (paused time left out), ends the engine's work
// early, with false; `limits.endNow` ends the final command at once. An
// engine that runs out of memory fails too, setting `outOfMemory`. The
// engine adds its progress to `bytesDone` (EngineOptions::bytesDone). While
// `pause` is on the engine waits between its pieces of work; the time limit
// leaves that time out.
bool RepackWithEngineStage(const AppSettings& settings, EngineKind kind,
                           const std::string& candidatePath, const std::string& extractionFolder,
                           EntryList& entries, PackerProcessSlot& slot,
                           const std::atomic<bool>* stopRequested = nullptr,
                           const ProcessLimits& limits = {}, bool* outOfMemory = nullptr,
                           std::atomic<std::uint64_t>* bytesDone = nullptr,
                           const PauseSwitch* pause = nullptr);

// Runs packer `packerIndex` (from 0) on `extractionFolder` to write
// `candidatePath`, then the final command, then lists the candidate. Both
// programs together keep within `limits`.
CandidateOutcome RunExternalPacker(const AppSettings& settings, std::size_t packerIndex,
                                   const std::string& candidatePath,
                                   const std::string& extractionFolder, EntryList& entries,
                                   PackerProcessSlot& slot, const ProcessLimits& limits = {});

} // namespace tarvex
