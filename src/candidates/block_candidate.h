// A candidate archive made of the other candidates' Deflate blocks: for every
// file, the cheapest chain of blocks across all streams of it that the
// archive and the candidates hold (block_chain), checked by decoding. Where
// no chain is smaller, it holds the smallest form found, so it never loses
// a byte; it comes last in the order of ties, so such entries go to the
// candidate that made them.
#pragma once

#include "zip/entry_header.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvex {

struct BlockSource {
    std::string archivePath;
    const EntryList* entries = nullptr;
};

struct BlockCandidateOptions {
    unsigned threads = 0; // 0: one per processor
    // Files above this are left to the other candidates (their bytes and
    // every stream's blocks are held in memory).
    std::uint64_t maxFileSize = 64u << 20;
    const std::atomic<bool>* stopRequested = nullptr;
};

struct BlockCandidateTally {
    std::uint64_t filesImproved = 0; // a chain smaller than every source
    std::uint64_t bytesSaved = 0;    // against the smallest source of each file
};

// Writes `candidatePath` with one entry per item of `extractionFolder`
// (folders, files). False on an error or a stop.
bool BuildBlockCandidate(const std::vector<BlockSource>& sources, const std::string& candidatePath,
                         const std::string& extractionFolder, const BlockCandidateOptions& options,
                         BlockCandidateTally* tally = nullptr);

} // namespace tarvex
