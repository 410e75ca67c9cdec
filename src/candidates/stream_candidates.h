// The built-in engines for a single Deflate stream, whatever holds it (a
// gzip member, a PNG's image data): its uncompressed bytes in, candidate raw
// Deflate streams out, each checked by decoding.
#pragma once

#include "candidates/candidate.h"
#include "candidates/engine_repack.h"
#include "foundation/pause_switch.h"
#include "foundation/work_clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

struct StreamCandidateOptions {
    bool libdeflate = true;
    bool zopfli = true;
    bool blocks = true; // the cheapest chain of the other streams' blocks
    int zopfliIterations = 15;
    // When in [1, zopfliIterations): Zopfli runs this many on each piece
    // first, then zopfliIterations, and keeps the smaller result; 0:
    // zopfliIterations alone.
    int zopfliBaseIterations = 0;
    std::uint64_t zopfliMaxSize = 16u << 20;
    unsigned zopfliSkipGain = 10;
    // The largest content the block chain weighs (it holds every block).
    std::uint64_t blocksMaxSize = 64u << 20;
    unsigned threads = 0; // 0: one per processor
    const std::atomic<bool>* stopRequested = nullptr;
    const std::atomic<bool>* endNow = nullptr; // stops as stopRequested does
    // Past it, the engine at work is abandoned and the next is not started.
    // Processor time of the threads working for the stream (work_clock.h):
    // waits, paused time among them, do not count.
    std::optional<WorkLimit> deadline;
    // The runs with more iterations after the base count, on a clock of
    // their own: past it they are left out and the base results kept.
    std::optional<WorkLimit> strongerDeadline;
    // Looked at where the stop is: while it is on, the work waits there.
    const PauseSwitch* pause = nullptr;
    // When given, grows by the stream's stored size as each engine ends with
    // it: a file's progress is weighed in its own bytes.
    std::atomic<std::uint64_t>* bytesDone = nullptr;
};

struct StreamCandidate {
    std::string label;  // CandidateLabel(kind): "LDF", "ZOP", "BLK"
    std::string stream; // raw Deflate, decoded and compared with the content
    CandidateKind kind = CandidateKind::Libdeflate;
};

// The time an engine spent on the stream, for the statistics.
struct EngineTime {
    CandidateKind kind = CandidateKind::Libdeflate;
    double seconds = 0;
};

// How the work ended: every engine ran, one passed the deadline (the
// candidates made before it are kept), or a stop.
enum class StreamCandidatesEnd { Complete, TimedOut, Stopped };

struct StreamCandidates {
    std::vector<StreamCandidate> made;
    StreamCandidatesEnd end = StreamCandidatesEnd::Complete;
    std::string endedIn;             // the engine at work when the deadline or a stop came
    std::vector<EngineTime> seconds; // of each engine that ran
};

// The candidates for `content`, in the order above. `original` is the
// stream as the file holds it: a source of blocks for the chain, which is
// kept only when it is smaller than every stream it is made of.
StreamCandidates MakeStreamCandidates(const StreamCandidateOptions& options,
                                      std::string_view content, std::string_view original);

} // namespace tarvex
