#include "candidates/stream_candidates.h"

#include "deflate/block_chain.h"
#include "deflate/stream_check.h"
#include "deflate/zopfli_pieces.h"
#include "foundation/memory_budget.h"
#include "foundation/parallel_for.h"

#include <algorithm>
#include <chrono>

namespace tarvex {

namespace {

// A stream of many tiny blocks takes part in the chain only as a whole.
constexpr std::size_t MaxChainBlocks = 1u << 14;

bool PastEnd(const StreamCandidateOptions& options) {
    return options.deadline && options.deadline->Passed();
}

// Waits first while paused; a stop ends the wait.
bool Stopped(const StreamCandidateOptions& options) {
    if (options.pause != nullptr)
        options.pause->WaitWhilePaused(options.stopRequested, options.endNow);
    return (options.stopRequested != nullptr && options.stopRequested->load()) ||
           (options.endNow != nullptr && options.endNow->load());
}

void CountDone(const StreamCandidateOptions& options, std::size_t bytes) {
    if (options.bytesDone != nullptr)
        options.bytesDone->fetch_add(bytes, std::memory_order_relaxed);
}

// The pieces of `content` that Zopfli (its master blocks) or our optimal
// parser plan, compressed side by side; empty on a stop or past the deadline.
std::string PiecewiseStream(const StreamCandidateOptions& options, const EngineOptions& engine,
                            std::string_view content) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    std::vector<DeflatePiece> pieces = PlanEnginePieces(engine.kind, content.size());
    // This thread's tables are charged with the file; each helper's only
    // when they fit into the budget now, else fewer helpers.
    const unsigned wanted = static_cast<unsigned>(
        std::min<std::size_t>(ThreadsOrEveryProcessor(options.threads), pieces.size()));
    std::uint64_t largestPiece = 0;
    for (const DeflatePiece& piece : pieces)
        largestPiece = std::max<std::uint64_t>(largestPiece, piece.end - piece.start);
    MemoryReservation helperMemory;
    unsigned threads = 1;
    while (threads < wanted && helperMemory.TryGrow(ZopfliThreadBytes(largestPiece)))
        ++threads;
    ParallelFor(
        pieces.size(), threads,
        [&](std::size_t p) {
            const auto stopped = [&options] { return Stopped(options) || PastEnd(options); };
            if (engine.kind == EngineKind::Zopfli && engine.zopfliBaseIterations > 0 &&
                engine.zopfliBaseIterations < engine.zopfliIterations) {
                const StrongerRun stronger{
                    engine.zopfliIterations, ClockOf(options.strongerDeadline), [&options] {
                        return options.strongerDeadline && options.strongerDeadline->Passed();
                    }};
                CompressZopfliPiece(engine.zopfliBaseIterations, bytes, pieces[p], stopped,
                                    &stronger);
                return;
            }
            CompressEnginePiece(engine, bytes, pieces[p], stopped);
        },
        [&] { return !Stopped(options) && !PastEnd(options); });
    if (Stopped(options) || PastEnd(options))
        return {};
    return JoinCheckedPieces(pieces, bytes, content.size());
}

// The cheapest chain of the blocks of `sources`, when it decodes to the
// content and is smaller than each of them; else empty.
std::string ChainStream(const StreamCandidateOptions& options, std::string_view content,
                        const std::vector<std::string_view>& sources) {
    std::vector<ParsedDeflate> parsed;
    std::vector<std::string_view> parsedStreams;
    std::size_t smallest = SIZE_MAX;
    std::size_t blocksLeft = MaxChainBlocks;
    for (const std::string_view source : sources) {
        smallest = std::min(smallest, source.size());
        auto blocks = ParseDeflate(source, content.size(), blocksLeft);
        if (!blocks || blocks->output != content)
            continue;
        blocks->output.clear();
        blocksLeft -= blocks->blocks.size();
        parsed.push_back(std::move(*blocks));
        parsedStreams.push_back(source);
    }
    std::vector<ChainSource> chainSources;
    for (std::size_t p = 0; p < parsed.size(); ++p)
        chainSources.push_back({parsedStreams[p], &parsed[p]});
    std::string chain = BuildBlockChain(chainSources, content, nullptr, [&options] {
        return Stopped(options) || PastEnd(options);
    });
    if (chain.empty() || chain.size() >= smallest ||
        !InflatesTo(chain, reinterpret_cast<const unsigned char*>(content.data()), content.size()))
        return {};
    return chain;
}

// Whether libdeflate's stream shrinks the content by the parts in a
// thousand Zopfli asks for before it is tried.
bool WorthZopfli(const StreamCandidateOptions& options, std::string_view content,
                 const std::vector<StreamCandidate>& made) {
    if (options.zopfliSkipGain == 0 || made.empty())
        return true;
    return made.front().stream.size() <
           content.size() - content.size() * options.zopfliSkipGain / 1000;
}

// Zopfli's time grows with the content, its gain with what is left to pack
// (about libdeflate's stream). Large, very repetitive content (a big image of
// few colours: a 512x512 icon is 1 MB of scanlines that pack to 2 %) takes
// seconds per iteration for a few bytes, so it gets a quarter of the
// iterations; everything else gets all of them.
constexpr std::size_t RepetitiveFrom = 256u << 10;
constexpr std::size_t RepetitiveShrink = 20; // libdeflate's stream under 1/20 of the content
constexpr int RepetitiveIterationShare = 4;

int ZopfliIterationsFor(int iterations, std::string_view content,
                        const std::vector<StreamCandidate>& made) {
    if (iterations <= 0 || made.empty() || content.size() < RepetitiveFrom ||
        made.front().stream.size() * RepetitiveShrink >= content.size())
        return iterations;
    return std::max(1, iterations / RepetitiveIterationShare);
}

} // namespace

std::uint64_t ZopfliThreadBytes(std::uint64_t size) {
    // About 50 MB a thread for a whole master block (1 MB), measured by its
    // peak resident size; the cache is 24 bytes and the tables a few more
    // per input byte, beside fixed hash tables of about 1 MiB.
    constexpr std::uint64_t Whole = 64u << 20;
    constexpr std::uint64_t PerByte = 48;
    constexpr std::uint64_t Fixed = 2u << 20;
    return std::min(Whole, Fixed + PerByte * size);
}

StreamCandidates MakeStreamCandidates(const StreamCandidateOptions& options,
                                      std::string_view content, std::string_view original) {
    StreamCandidates result;
    const WorkClock::Charge charge(ClockOf(options.deadline));
    std::vector<StreamCandidate>& made = result.made;
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    // Before and after each engine: false once a stop or the deadline came.
    const auto checkpoint = [&](const char* label) {
        if (result.end == StreamCandidatesEnd::Complete) {
            if (Stopped(options))
                result.end = StreamCandidatesEnd::Stopped;
            else if (PastEnd(options))
                result.end = StreamCandidatesEnd::TimedOut;
            if (result.end != StreamCandidatesEnd::Complete)
                result.endedIn = label;
        }
        return result.end == StreamCandidatesEnd::Complete;
    };
    if (content.empty())
        return result;
    // The time each engine took, from here to its end.
    auto since = std::chrono::steady_clock::now();
    const auto timed = [&](CandidateKind kind) {
        const auto now = std::chrono::steady_clock::now();
        result.seconds.push_back({kind, std::chrono::duration<double>(now - since).count()});
        since = now;
    };
    if (options.libdeflate && checkpoint("LDF")) {
        EngineOptions libdeflate;
        libdeflate.kind = EngineKind::Libdeflate;
        std::string stream = EngineDeflate(libdeflate, bytes, content.size());
        if (!stream.empty())
            made.push_back({"LDF", std::move(stream), CandidateKind::Libdeflate});
        CountDone(options, original.size());
        timed(CandidateKind::Libdeflate);
    }
    since = std::chrono::steady_clock::now();
    if (options.zopfli && content.size() >= ZopfliMinSize &&
        content.size() <= options.zopfliMaxSize && checkpoint("ZOP") &&
        WorthZopfli(options, content, made)) {
        EngineOptions zopfli;
        zopfli.kind = EngineKind::Zopfli;
        zopfli.zopfliIterations = ZopfliIterationsFor(options.zopfliIterations, content, made);
        zopfli.zopfliBaseIterations =
            ZopfliIterationsFor(options.zopfliBaseIterations, content, made);
        std::string stream = PiecewiseStream(options, zopfli, content);
        if (checkpoint("ZOP") && !stream.empty())
            made.push_back({"ZOP", std::move(stream), CandidateKind::Zopfli});
        CountDone(options, original.size());
        timed(CandidateKind::Zopfli);
    }
    if (options.optimal && content.size() >= ZopfliMinSize &&
        content.size() <= options.optimalMaxSize && checkpoint("OPT") &&
        WorthZopfli(options, content, made)) {
        EngineOptions optimal;
        optimal.kind = EngineKind::Optimal;
        optimal.optimalIterations = options.optimalIterations;
        std::string stream = PiecewiseStream(options, optimal, content);
        if (checkpoint("OPT") && !stream.empty())
            made.push_back({"OPT", std::move(stream), CandidateKind::Optimal});
        CountDone(options, original.size());
        timed(CandidateKind::Optimal);
    }
    since = std::chrono::steady_clock::now();
    if (options.blocks && content.size() <= options.blocksMaxSize && checkpoint("BLK")) {
        std::vector<std::string_view> sources{original};
        for (const StreamCandidate& candidate : made)
            sources.push_back(candidate.stream);
        std::string chain = ChainStream(options, content, sources);
        if (checkpoint("BLK") && !chain.empty())
            made.push_back({"BLK", std::move(chain), CandidateKind::Blocks});
        CountDone(options, original.size());
        timed(CandidateKind::Blocks);
    }
    return result;
}

} // namespace tarvex
