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
    bool optimal = false; // our own optimal parser
    bool blocks = true;   // the cheapest chain of the other streams' blocks
    int zopfliIterations = 15;
    // When in [1, zopfliIterations): Zopfli runs this many on each piece
    // first, then zopfliIterations, and keeps the smaller result; 0:
    // zopfliIterations alone.
    int zopfliBaseIterations = 0;
    std::uint64_t zopfliMaxSize = 16u << 20;
    unsigned zopfliSkipGain = 10; // our optimal parser's too
    int optimalIterations = 15;
    std::uint64_t optimalMaxSize = 16u << 20;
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
    std::string label;  // CandidateLabel(kind): "LDF", "ZOP", "OPT", "BLK"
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

// The memory one thread of Zopfli holds for a piece of `size` bytes (its
// longest-match cache and tables grow with the piece, up to a master
// block): charged to the run's memory budget before a helper starts.
std::uint64_t ZopfliThreadBytes(std::uint64_t size);

// Contents below this many bytes are left to libdeflate and the block
// chain: Zopfli's set-up per call (about 3 ms at 8 iterations, whatever the
// size) costs more than it can gain there. Measured on the first 16 to 2048
// bytes of 799 text files: below 64 bytes Zopfli's stream is smaller than
// libdeflate's level 12 on one file in 13 to 14, by 0.1 to 0.14 bytes a
// stream on average (0.8 % of the streams at 16 bytes, 0.27 % at 39, 0.17 %
// at 48); at 64 and 96 bytes it is larger in sum, from 128 bytes on it
// saves 1 to 1.6 %. 100,000 members of 39 bytes cost 300 s for about 10 kB.
inline constexpr std::size_t ZopfliMinSize = 64;

// The candidates for `content`, in the order above. `original` is the
// stream as the file holds it: a source of blocks for the chain, which is
// kept only when it is smaller than every stream it is made of.
StreamCandidates MakeStreamCandidates(const StreamCandidateOptions& options,
                                      std::string_view content, std::string_view original);

} // namespace tarvex
