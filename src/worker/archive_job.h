// The working set of one archive while the worker processes it.
#pragma once

#include "deep/vouched_entries.h"
#include "formats/format_rules.h"
#include "foundation/archive_lock.h"
#include "foundation/file_status.h"
#include "worker/worker_observer.h"
#include "zip/entry_header.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvex {

struct ArchiveJob {
    std::size_t index = 0;
    std::string path;
    bool insideScratch = false; // in one of Tarvex's own scratch folders
    // With an output folder: an archive before it in the queue has its name.
    bool outputNameTwice = false;
    std::string fileName;
    std::string internalPath;
    std::vector<std::string> packerPaths;
    std::uint64_t size = 0;
    std::uint64_t newSize = 0; // the tested new archive's size, once built
    std::int64_t saved = 0;    // what replacing it saved (or, in a dry run, would save)
    std::vector<std::pair<std::string, std::uint64_t>> winners;
    std::vector<std::pair<std::string, std::int64_t>> savedBy; // bytes per candidate
    std::optional<FileStatus> startStatus;
    // Held from the start to the end of the archive's work: other instances
    // stay off, and it tells whether the archive changed meanwhile.
    ArchiveLock lock;
    // Its mode before SETCURRENTREADONLY changed it: what the new archive gets.
    std::uint32_t originalMode = 0;
    EntryList own;
    EntryList internal;
    std::vector<EntryList> packerLists;
    std::vector<std::string> enginePaths;
    std::vector<EntryList> engineLists;
    // Candidates that failed or passed their limits: left out of the choice.
    bool internalLeftOut = false;
    std::vector<bool> packerLeftOut;
    std::vector<bool> engineLeftOut;
    std::string blocksPath; // the candidate of chosen blocks, when switched on
    EntryList blocksList;
    // The deep mode's candidate of new content, when it holds an entry.
    std::string deepPath;
    EntryList deepList;
    bool deepBuilt = false;
    std::map<std::string, std::string> deepKinds; // by entry name: "PNG", "GZ" ...
    // File entries left as they are for what vouches for their bytes.
    std::map<VouchReason, std::size_t> vouched;
    // Stored archives inside the archive, found by the deep mode: they stay stored.
    std::vector<std::string> deepKeptStored;
    // What the chosen entries of new content saved, and which they are.
    std::int64_t deepSaved = 0;
    std::vector<std::pair<std::string, std::string>> deepEntries; // name, kind
    std::string message; // why it failed or was skipped, in the shown language
    SkipReason skip = SkipReason::None;
    FormatRules rules; // what the archive's format asks of the new archive
    // The new archive keeps the entry order, whatever KEEP-ORDER says (for
    // formats whose order means something).
    bool keepOrder = false;
};

} // namespace tarvex
