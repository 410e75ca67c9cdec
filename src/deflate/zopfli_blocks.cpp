#include "deflate/zopfli_blocks.h"

#include "deflate/bit_writer.h"
#include "deflate/block_encoder.h"
#include "deflate/block_splitter.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// Zopfli's parsing headers have no C++ guard of their own; included before
// deflate.h, which pulls them in too.
extern "C" {
#include <zopfli/cache.h>
#include <zopfli/lz77.h>
#include <zopfli/squeeze.h>
}
#include <zopfli/deflate.h>

namespace tarvex {

namespace {

// Zopfli's C state, released on every path.
class Lz77Store {
  public:
    explicit Lz77Store(const unsigned char* data) { ZopfliInitLZ77Store(data, &store_); }
    ~Lz77Store() { ZopfliCleanLZ77Store(&store_); }
    Lz77Store(const Lz77Store&) = delete;
    Lz77Store& operator=(const Lz77Store&) = delete;
    ZopfliLZ77Store* get() { return &store_; }
    const ZopfliLZ77Store& operator*() const { return store_; }

  private:
    ZopfliLZ77Store store_{};
};

// Zopfli's cache of every position's longest matches, one for a whole
// range, lent to the parse of each block inside it: no position is searched
// twice, however often the blocks are parsed again.
class MatchCache {
  public:
    MatchCache(std::size_t start, std::size_t end) : start_(start) {
        ZopfliInitCache(end - start, &cache_);
    }
    ~MatchCache() { ZopfliCleanCache(&cache_); }
    MatchCache(const MatchCache&) = delete;
    MatchCache& operator=(const MatchCache&) = delete;

    // The cache as seen from a block [blockStart, blockEnd). Matches found
    // for a longer range that would run past the block's end are dropped
    // first, so that the block finds them again within its limits. (Zopfli
    // stores only matches found with the whole 258 bytes ahead, so only
    // the block's last 258 positions can hold one; and the packaged
    // libzopfli keeps its assertions, which would end the process on one.)
    ZopfliLongestMatchCache For(std::size_t blockStart, std::size_t blockEnd) {
        const std::size_t from =
            blockEnd - std::min(blockEnd - blockStart, std::size_t{ZOPFLI_MAX_MATCH});
        for (std::size_t pos = from; pos < blockEnd; ++pos) {
            const std::size_t i = pos - start_;
            if (cache_.dist[i] != 0 && pos + cache_.length[i] > blockEnd) {
                cache_.length[i] = 1; // Zopfli's mark of a position not yet searched
                cache_.dist[i] = 0;
            }
        }
        const std::size_t offset = blockStart - start_;
        return {cache_.length + offset, cache_.dist + offset,
                cache_.sublen + offset * ZOPFLI_CACHE_LENGTH * 3};
    }

  private:
    std::size_t start_;
    ZopfliLongestMatchCache cache_{};
};

// Zopfli's state for one block, with a view of the range's match cache.
class BlockState {
  public:
    BlockState(const ZopfliOptions& options, std::size_t start, std::size_t end, MatchCache& cache)
        : view_(cache.For(start, end)) {
        state_.options = &options;
        state_.lmc = &view_;
        state_.blockstart = start;
        state_.blockend = end;
    }
    BlockState(const BlockState&) = delete;
    BlockState& operator=(const BlockState&) = delete;
    ZopfliBlockState* get() { return &state_; }

  private:
    ZopfliLongestMatchCache view_;
    ZopfliBlockState state_{};
};

class MatchHash {
  public:
    MatchHash() { ZopfliAllocHash(ZOPFLI_WINDOW_SIZE, &hash_); }
    ~MatchHash() { ZopfliCleanHash(&hash_); }
    MatchHash(const MatchHash&) = delete;
    MatchHash& operator=(const MatchHash&) = delete;
    ZopfliHash* get() { return &hash_; }

  private:
    ZopfliHash hash_{};
};

std::vector<LzSymbol> ToSymbols(const ZopfliLZ77Store& store, std::size_t start, std::size_t end) {
    std::vector<LzSymbol> symbols;
    symbols.reserve(end - start);
    for (std::size_t i = start; i < end; ++i)
        symbols.push_back(store.dists[i] == 0 ? LzSymbol{0, store.litlens[i]}
                                              : LzSymbol{store.litlens[i], store.dists[i]});
    return symbols;
}

// Zopfli's boundaries in input bytes, found on a quick greedy parse.
std::vector<std::size_t> FirstBoundaries(const ZopfliOptions& options, const unsigned char* data,
                                         std::size_t start, std::size_t end, MatchCache& cache) {
    BlockState state(options, start, end, cache);
    MatchHash hash;
    Lz77Store greedy(data);
    ZopfliLZ77Greedy(state.get(), data, start, end, greedy.get(), hash.get());
    std::vector<std::size_t> bytes;
    for (const std::size_t point :
         SplitBlocks(*greedy, options.blocksplittingmax, ExactlySized(options.numiterations)))
        bytes.push_back((*greedy).pos[point]);
    return bytes;
}

// Blocks that hold few symbols, or would take the fixed code anyway, are
// parsed again for the fixed code, as Zopfli does.
constexpr std::size_t FixedReparseBelow = 1000;

struct PlannedBlock {
    std::vector<LzSymbol> symbols;
    BlockPlan plan;
};

PlannedBlock PlanParsedBlock(const ZopfliOptions& options, const ZopfliLZ77Store& parsed,
                             std::size_t first, std::size_t last, MatchCache& cache) {
    PlannedBlock block{ToSymbols(parsed, first, last), {}};
    block.plan = PlanBlock(block.symbols);
    if (block.symbols.size() >= FixedReparseBelow && block.plan.kind != BlockKind::Fixed)
        return block;
    const std::size_t start = parsed.pos[first];
    const std::size_t end = start + ZopfliLZ77GetByteRange(&parsed, first, last);
    BlockState state(options, start, end, cache);
    Lz77Store fixedParse(parsed.data);
    ZopfliLZ77OptimalFixed(state.get(), parsed.data, start, end, fixedParse.get());
    std::vector<LzSymbol> symbols = ToSymbols(*fixedParse, 0, (*fixedParse).size);
    const BlockPlan plan = PlanBlock(symbols);
    if (plan.bits < block.plan.bits)
        block = {std::move(symbols), plan};
    return block;
}

// Parses the blocks between `byteBounds` into `parsed`, each with
// statistics of its own; returns where they begin in it.
std::vector<std::size_t> ParseBlocks(const ZopfliOptions& options, const unsigned char* data,
                                     std::size_t start, std::size_t end,
                                     const std::vector<std::size_t>& byteBounds, MatchCache& cache,
                                     Lz77Store& parsed, const std::function<bool()>& stopped) {
    std::vector<std::size_t> points;
    for (std::size_t k = 0; k <= byteBounds.size(); ++k) {
        if (stopped && stopped())
            return points; // cut short: the caller looks again and gives up

        const std::size_t blockStart = k == 0 ? start : byteBounds[k - 1];
        const std::size_t blockEnd = k == byteBounds.size() ? end : byteBounds[k];
        BlockState state(options, blockStart, blockEnd, cache);
        Lz77Store block(data);
        ZopfliLZ77Optimal(state.get(), data, blockStart, blockEnd, options.numiterations,
                          block.get());
        ZopfliAppendLZ77Store(&*block, parsed.get());
        if (k < byteBounds.size())
            points.push_back((*parsed).size);
    }
    return points;
}

// Parsing the blocks again for boundaries that moved: one round gains about
// as much as Zopfli's iterations 8 to 30 gain, in a third of the time; a
// second round nearly nothing.
constexpr int ReparseRounds = 1;

} // namespace

EncodedRange EncodeZopfliRange(int iterations, int maxBlocks, const unsigned char* data,
                               std::size_t start, std::size_t end, bool final,
                               const std::function<bool()>& stopped) {
    const auto stop = [&stopped] { return stopped && stopped(); };
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = std::max(1, iterations);
    options.blocksplittingmax = std::max(1, maxBlocks);
    BitWriter out;
    if (start == end) {
        WriteBlock(PlanBlock({}), {}, final, out);
        const std::uint64_t bits = out.Bits();
        return {out.Take(), bits};
    }

    // Each block is parsed with statistics of its own; the boundaries are then
    // searched again on the better parse and, where they move, the blocks
    // are parsed again for them. Whatever comes out smallest is kept.
    MatchCache cache(start, end);
    auto parsed = std::make_unique<Lz77Store>(data);
    std::vector<std::size_t> points =
        ParseBlocks(options, data, start, end, FirstBoundaries(options, data, start, end, cache),
                    cache, *parsed, stopped);
    if (stop())
        return {};
    double parsedBits = TotalBlockBits(**parsed, points);
    for (int round = 0; round <= ReparseRounds; ++round) {
        std::vector<std::size_t> moved =
            SplitBlocks(**parsed, options.blocksplittingmax, ExactlySized(options.numiterations));
        const double movedBits = TotalBlockBits(**parsed, moved);
        if (movedBits >= parsedBits)
            break;
        points = std::move(moved);
        parsedBits = movedBits;
        if (round == ReparseRounds)
            break;
        std::vector<std::size_t> bytes;
        for (const std::size_t point : points)
            bytes.push_back((**parsed).pos[point]);
        auto reparsed = std::make_unique<Lz77Store>(data);
        std::vector<std::size_t> reparsedPoints =
            ParseBlocks(options, data, start, end, bytes, cache, *reparsed, stopped);
        if (stop())
            return {};
        const double reparsedBits = TotalBlockBits(**reparsed, reparsedPoints);
        if (reparsedBits >= parsedBits)
            break;
        parsed = std::move(reparsed);
        points = std::move(reparsedPoints);
        parsedBits = reparsedBits;
    }

    for (std::size_t k = 0; k <= points.size(); ++k) {
        const std::size_t first = k == 0 ? 0 : points[k - 1];
        const std::size_t last = k == points.size() ? (**parsed).size : points[k];
        const bool finalBlock = final && k == points.size();
        const PlannedBlock block = PlanParsedBlock(options, **parsed, first, last, cache);
        const std::size_t byteStart = (**parsed).pos[first];
        const std::size_t byteCount = ZopfliLZ77GetByteRange(&**parsed, first, last);
        if (StoredBits(byteCount, out.Bits()) < block.plan.bits)
            WriteStoredBlocks(
                std::string_view(reinterpret_cast<const char*>(data) + byteStart, byteCount),
                finalBlock, out);
        else
            WriteBlock(block.plan, block.symbols, finalBlock, out);
    }
    const std::uint64_t bits = out.Bits();
    return {out.Take(), bits};
}

} // namespace tarvex
