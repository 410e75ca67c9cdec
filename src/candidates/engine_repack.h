// Built-in candidates from stronger Deflate encoders: libdeflate at level 12,
// Zopfli and our own optimal parser. Entries are compressed in parallel, each on its own, and
// written in the order of ListFolderTree.
#pragma once

#include "deflate/zopfli_pieces.h"
#include "foundation/pause_switch.h"
#include "foundation/work_clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvex {

enum class EngineKind { Libdeflate, Zopfli, Optimal };

struct EngineOptions {
    EngineKind kind = EngineKind::Libdeflate;
    int zopfliIterations = 15;
    // When in [1, zopfliIterations): Zopfli runs this many on each piece
    // first, then zopfliIterations, and keeps the smaller result, so that
    // more iterations are never worse; 0: zopfliIterations alone.
    int zopfliBaseIterations = 0;
    // Zopfli leaves larger files stored; they never win, another candidate does.
    std::uint64_t zopfliMaxSize = 16u << 20;
    // Files that libdeflate's fastest level shrinks by fewer parts in a
    // thousand are left to the other candidates; 0 gives Zopfli every file.
    unsigned zopfliSkipGain = 10;
    // Our optimal parser's rounds per block and the largest file it packs;
    // it leaves files to the others by zopfliSkipGain as Zopfli does.
    int optimalIterations = 15;
    std::uint64_t optimalMaxSize = 16u << 20;
    unsigned threads = 0; // 0: one per processor
    // Seen before each piece of work; once set, the candidate is abandoned.
    const std::atomic<bool>* stopRequested = nullptr;
    // Seen at the same places: once past, the candidate is abandoned too.
    // Processor time of the threads working for the candidate
    // (work_clock.h): waits, paused time among them, do not count.
    std::optional<WorkLimit> deadline;
    // The same for the runs with more iterations after the base count, on a
    // clock of their own: past it they are left out, the base results kept,
    // and the candidate goes on as it would without them.
    std::optional<WorkLimit> strongerDeadline;
    // When given, grows by the bytes of file content the candidate has
    // worked through, as each piece of work ends: how far it is.
    std::atomic<std::uint64_t>* bytesDone = nullptr;
    // Looked at in the same places: while it is on, the work waits there.
    const PauseSwitch* pause = nullptr;
};

// Compresses one buffer as raw Deflate on the calling thread.
std::string EngineDeflate(const EngineOptions& options, const unsigned char* data,
                          std::size_t size);

// The pieces `kind` splits `size` bytes into, each of which may be packed on
// a thread of its own (CompressEnginePiece) and joined (JoinCheckedPieces).
std::vector<DeflatePiece> PlanEnginePieces(EngineKind kind, std::size_t size);

// Packs one piece of `data`, which is the whole input. Our optimal parser
// asks `stopped`, when given, between its rounds and leaves the piece empty
// once it says so.
void CompressEnginePiece(const EngineOptions& options, const unsigned char* data,
                         DeflatePiece& piece, const std::function<bool()>& stopped = {});

// Packs everything in `extractionFolder` into `candidatePath`; false on an
// error, a stop or the deadline.
bool RepackWithEngine(const EngineOptions& options, const std::string& candidatePath,
                      const std::string& extractionFolder);

} // namespace tarvex
