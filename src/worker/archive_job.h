// The working set of one archive while the worker processes it.
#pragma once

#include "candidates/candidate.h"
#include "deep/deep_content.h"
#include "deep/vouched_entries.h"
#include "formats/format_rules.h"
#include "foundation/archive_lock.h"
#include "foundation/file_status.h"
#include "worker/worker_observer.h"
#include "zip/entry_header.h"
#include "zip/zip_reader.h"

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
    // Every candidate archive, the original first, the others in tie order
    // (CandidateKind).
    std::vector<CandidateArchive> candidates{
        MakeCandidateArchive(CandidateKind::Original, 0, std::string())};
    std::uint64_t size = 0;
    std::uint64_t newSize = 0; // the tested new archive's size, once built
    std::int64_t saved = 0;    // what replacing it saved (or, in a dry run, would save)
    std::vector<std::pair<std::string, std::uint64_t>> winners;
    std::vector<std::pair<std::string, std::int64_t>> savedBy; // bytes per candidate
    std::optional<FileStatus> startStatus;
    // Held from the start to the end of the archive's work: other instances
    // stay off, and it tells whether the archive changed meanwhile.
    ArchiveLock lock;
    // A ZIP archive read through the locked descriptor, opened once for every
    // stage (its rules, the extraction, the blocks' sources, the assembly,
    // the final test); empty when it does not open (openError says why).
    std::optional<ZipReader> reader;
    ZipError openError = ZipError::None;
    // Its mode before SETCURRENTREADONLY changed it: what the new archive gets.
    std::uint32_t originalMode = 0;
    // File entries left as they are for what vouches for their bytes, by
    // the reason and the entry that vouches ("" for reasons that name none).
    std::map<std::pair<VouchReason, std::string>, std::size_t> vouched;
    // The deep mode's entries of new content, by entry name: their kind
    // ("PNG", "GZ" ...) and, for a PNG, its choices. The log's mark is the
    // deep candidate's note.
    std::map<std::string, std::string> deepKinds;
    std::map<std::string, PngNote> deepPng;
    // Stored archives inside the archive, found by the deep mode: they stay stored.
    std::vector<std::string> deepKeptStored;
    // What the chosen entries of new content saved, and which they are.
    std::int64_t deepSaved = 0;
    std::vector<std::pair<std::string, std::string>> deepEntries; // name, kind
    std::vector<PngNote> deepEntryPng; // beside deepEntries: a PNG's choices, else empty
    // A PNG file's: the filter strategy chosen for each stream ("IDAT",
    // "TRIAL"), and the reduction of its pixel format ("NONE" when none).
    std::vector<std::pair<std::string, std::string>> pngFilters;
    std::string pngReduction;
    std::string message; // why it failed or was skipped, in the shown language
    SkipReason skip = SkipReason::None;
    FormatRules rules; // what the archive's format asks of the new archive

    // The archive's own entries: the original candidate's.
    EntryList& Own() { return candidates.front().entries; }
    const EntryList& Own() const { return candidates.front().entries; }
    // The candidate of `kind` (the first, for packers), nothing when the
    // settings make none.
    CandidateArchive* Find(CandidateKind kind);
};

} // namespace tarvex
