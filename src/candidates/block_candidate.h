// A candidate archive made of the other candidates' Deflate blocks: for every
// file, the cheapest chain of blocks across all streams of it that the
// archive and the candidates hold (block_chain), checked by decoding. Where
// no chain is smaller, it holds the smallest form found, so it never loses
// a byte; it comes after the candidates it is made of in the order of ties
// (CandidateKind), so such entries go to the candidate that made them.
#pragma once

#include "candidates/candidate.h"
#include "foundation/pause_switch.h"
#include "foundation/work_clock.h"
#include "zip/entry_header.h"
#include "zip/zip_reader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvex {

struct BlockSource {
    std::string archivePath;
    const EntryList* entries = nullptr;
    // When given, the archive is read through it, not opened at archivePath.
    const ZipReader* reader = nullptr;
};

struct BlockCandidateOptions {
    unsigned threads = 0; // 0: one per processor
    // Files above this are left to the other candidates (their bytes and
    // every stream's blocks are held in memory).
    std::uint64_t maxFileSize = 64u << 20;
    // The most blocks of one file's streams that its chain weighs; a stream
    // beyond them takes part only as a whole, so that a stream of tiny
    // blocks costs neither much time nor much memory.
    std::size_t maxChainBlocks = 1u << 14;
    // Each seen between files and within a file's work: once set, or once
    // past the deadline (processor time of the threads working for it,
    // work_clock.h), the candidate is abandoned.
    const std::atomic<bool>* stopRequested = nullptr;
    const std::atomic<bool>* endNow = nullptr;
    std::optional<WorkLimit> deadline;
    // When given, grows by the bytes of file content the candidate has
    // worked through, as each file's work ends: how far it is.
    std::atomic<std::uint64_t>* bytesDone = nullptr;
    // Looked at in the same places: while it is on, the work waits there.
    const PauseSwitch* pause = nullptr;
};

struct BlockCandidateTally {
    std::uint64_t filesImproved = 0; // a chain smaller than every source
    std::uint64_t bytesSaved = 0;    // against the smallest source of each file
    // Files of which a stream took part only as a whole, for its many blocks
    std::uint64_t filesBounded = 0;
};

// Writes `candidatePath` with one entry per item of `extractionFolder`
// (folders, files). Built, or failed, ended by a stop, past the deadline
// or out of memory.
CandidateOutcome BuildBlockCandidate(const std::vector<BlockSource>& sources,
                                     const std::string& candidatePath,
                                     const std::string& extractionFolder,
                                     const BlockCandidateOptions& options,
                                     BlockCandidateTally* tally = nullptr);

} // namespace tarvex
