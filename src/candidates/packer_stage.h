// The candidates: the internal re-pack at Deflate level 9 and the external
// packer programs, each followed by the optional final command.
#pragma once

#include "candidates/candidate.h"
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

// Runs the final command on `candidatePath` inside `workingFolder`.
ProcessResult RunFinalStep(const AppSettings& settings, const std::string& candidatePath,
                           const std::string& workingFolder, PackerProcessSlot& slot,
                           const ProcessLimits& limits);

// Packs everything in `extractionFolder` into `candidatePath`, runs the
// final command on it within `limits` and lists it. With SKIP-INTERNZIP on
// it does nothing and is built with an empty list. Once the packing
// succeeded the outcome is `packed` and its running time the packing's,
// without the final command. `bytesDone`, when given, grows by each file's
// size as it is packed. While `pause` is on, the packing waits before its
// next file or piece of a file (until resumed or `limits.endNow` is set);
// that time is not counted. A set `limits.endNow` ends the packing there
// (Ended).
CandidateOutcome RepackInternal(const AppSettings& settings, const std::string& candidatePath,
                                const std::string& extractionFolder, EntryList& entries,
                                PackerProcessSlot& slot, const ProcessLimits& limits = {},
                                std::atomic<std::uint64_t>* bytesDone = nullptr,
                                const PauseSwitch* pause = nullptr);

// Packs everything in `extractionFolder` with a built-in engine, then runs
// the final command and lists the candidate. A set `stopRequested` ends the
// engine's work early (Ended), so does the end of `limits.timeLimit` counted
// from the call, paused time left out (TimedOut); `limits.endNow` ends the
// final command at once. An engine that runs out of memory ends with
// OutOfMemory. The engine adds its progress to `bytesDone`
// (EngineOptions::bytesDone). While `pause` is on the engine waits between
// its pieces of work; the time limit leaves that time out.
CandidateOutcome RepackWithEngineStage(
    const AppSettings& settings, EngineKind kind, const std::string& candidatePath,
    const std::string& extractionFolder, EntryList& entries, PackerProcessSlot& slot,
    const std::atomic<bool>* stopRequested = nullptr, const ProcessLimits& limits = {},
    std::atomic<std::uint64_t>* bytesDone = nullptr, const PauseSwitch* pause = nullptr);

// Runs packer `packerIndex` (from 0) on `extractionFolder` to write
// `candidatePath`, then the final command, then lists the candidate. Both
// programs together keep within `limits`.
CandidateOutcome RunExternalPacker(const AppSettings& settings, std::size_t packerIndex,
                                   const std::string& candidatePath,
                                   const std::string& extractionFolder, EntryList& entries,
                                   PackerProcessSlot& slot, const ProcessLimits& limits = {});

} // namespace tarvex
