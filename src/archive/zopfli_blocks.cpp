#include "archive/zopfli_blocks.h"

#include "archive/block_size_estimate.h"
#include "candidates/bit_writer.h"
#include "candidates/block_encoder.h"
#include "candidates/deflate_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <queue>
#include <span>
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

// What the rating of a boundary charges a dynamic block beyond its symbols'
// entropy: a fixed part and a share for every symbol its codes must list.
// Measured on class files and packed images, where 2 bits per listed symbol
// picked the best boundaries.
constexpr double HeaderBaseBits = 20.0;
constexpr double HeaderBitsPerSymbol = 2.0;
// How many of the best-rated positions get a close estimate of both blocks'
// sizes, and how many of the best estimated are then sized exactly (Zopfli's
// exact sizing is most of the search's time): more as more Zopfli
// iterations show that the time is there to spend.
constexpr std::size_t Estimated = 16;
std::size_t ExactlySized(int iterations) {
    return std::clamp<std::size_t>(static_cast<std::size_t>(iterations) / 2, 2, Estimated);
}
// Zopfli neither splits shorter blocks.
constexpr std::size_t ShortestSplit = 10;

// The symbols on one side of a boundary, with the sums that give their
// entropy at once as symbols cross the boundary. `cLogC[c]` is c·log2(c).
class SideCounts {
  public:
    explicit SideCounts(const std::vector<double>& cLogC) : cLogC_(cLogC) {}

    void Move(const ZopfliLZ77Store& store, std::size_t i, bool in) {
        Count(litlen_[store.ll_symbol[i]], litlenTotal_, litlenSum_, litlenUsed_, in);
        if (store.dists[i] != 0)
            Count(dist_[store.d_symbol[i]], distTotal_, distSum_, distUsed_, in);
    }

    // Estimated bits of a dynamic block holding these symbols and `extraBits`.
    double Bits(double extraBits) const {
        const double litlenTotal = static_cast<double>(litlenTotal_ + 1); // end of block
        double bits = litlenTotal * std::log2(litlenTotal) - litlenSum_;
        if (distTotal_ != 0)
            bits += static_cast<double>(distTotal_) * std::log2(static_cast<double>(distTotal_)) -
                    distSum_;
        const auto listed = static_cast<double>(litlenUsed_ + 1 + distUsed_);
        return bits + extraBits + HeaderBaseBits + HeaderBitsPerSymbol * listed;
    }

  private:
    void Count(std::size_t& count, std::size_t& total, double& sum, int& used, bool in) {
        sum -= cLogC_[count];
        if (in) {
            used += count == 0 ? 1 : 0;
            ++count;
            ++total;
        } else {
            --count;
            --total;
            used -= count == 0 ? 1 : 0;
        }
        sum += cLogC_[count];
    }

    const std::vector<double>& cLogC_;
    std::size_t litlen_[ZOPFLI_NUM_LL] = {};
    std::size_t dist_[ZOPFLI_NUM_D] = {};
    std::size_t litlenTotal_ = 0;
    std::size_t distTotal_ = 0;
    double litlenSum_ = 0;
    double distSum_ = 0;
    int litlenUsed_ = 0;
    int distUsed_ = 0;
};

double ExactBits(const ZopfliLZ77Store& store, std::size_t start, std::size_t end) {
    return ZopfliCalculateBlockSizeAutoType(&store, start, end);
}

struct Rating {
    double bits = 0;
    std::size_t position = 0;
    bool operator<(const Rating& other) const { return bits < other.bits; }
};

class BlockSplitter {
  public:
    BlockSplitter(const ZopfliLZ77Store& store, std::size_t exactlySized)
        : store_(store), exactlySized_(exactlySized) {
        const std::size_t n = store.size;
        cLogC_.resize(n + 2);
        for (std::size_t c = 1; c < cLogC_.size(); ++c)
            cLogC_[c] = static_cast<double>(c) * std::log2(static_cast<double>(c));
        extraBefore_.resize(n + 1);
        for (std::size_t i = 0; i < n; ++i) {
            double extra = 0;
            if (store.dists[i] != 0)
                extra = deflate::LengthExtra[store.ll_symbol[i] - 257u] +
                        deflate::DistExtra[store.d_symbol[i]];
            extraBefore_[i + 1] = extraBefore_[i] + extra;
        }
    }

    // Boundaries (symbol indexes) that split the store into at most
    // `maxBlocks` blocks, each taken only where it makes the two halves
    // smaller than the whole. As Zopfli does, the largest block that may
    // still gain is split next.
    std::vector<std::size_t> Split(int maxBlocks) {
        std::vector<std::size_t> points;
        std::vector<std::size_t> finished; // block starts that no boundary improves
        while (static_cast<int>(points.size()) + 1 < maxBlocks) {
            std::size_t start = 0;
            std::size_t end = 0;
            for (std::size_t k = 0; k <= points.size(); ++k) {
                const std::size_t a = k == 0 ? 0 : points[k - 1];
                const std::size_t b = k == points.size() ? store_.size : points[k];
                if (b - a >= ShortestSplit && b - a > end - start &&
                    std::find(finished.begin(), finished.end(), a) == finished.end()) {
                    start = a;
                    end = b;
                }
            }
            if (end == start)
                break;
            const Rating best = BestBoundary(start, end);
            if (best.position == 0 || best.bits >= ExactBits(store_, start, end)) {
                finished.push_back(start);
                continue;
            }
            points.insert(std::upper_bound(points.begin(), points.end(), best.position),
                          best.position);
        }
        return points;
    }

  private:
    // Rates every boundary inside [start, end) by entropy, estimates the
    // best local minima closely and sizes the best of those exactly;
    // position 0 when there is none.
    Rating BestBoundary(std::size_t start, std::size_t end) const {
        SideCounts left(cLogC_);
        SideCounts right(cLogC_);
        for (std::size_t i = start; i < end; ++i)
            right.Move(store_, i, true);
        // The best-rated local minima, the worst of them on top.
        std::priority_queue<Rating> minima;
        auto keep = [&minima](const Rating& rating) {
            minima.push(rating);
            if (minima.size() > Estimated)
                minima.pop();
        };
        Rating previous{0, 0};
        bool previousFalls = true; // rated no higher than the one before it
        for (std::size_t p = start + 1; p < end; ++p) {
            left.Move(store_, p - 1, true);
            right.Move(store_, p - 1, false);
            const Rating rating{left.Bits(extraBefore_[p] - extraBefore_[start]) +
                                    right.Bits(extraBefore_[end] - extraBefore_[p]),
                                p};
            if (previous.position != 0) {
                if (previousFalls && previous.bits <= rating.bits)
                    keep(previous);
                previousFalls = rating.bits <= previous.bits;
            }
            previous = rating;
        }
        if (previous.position != 0 && previousFalls)
            keep(previous);
        // The closest estimates of those, the worst on top, then sized exactly.
        std::priority_queue<Rating> estimated;
        for (; !minima.empty(); minima.pop()) {
            const std::size_t p = minima.top().position;
            estimated.push({EstimatedBits(start, p) + EstimatedBits(p, end), p});
            if (estimated.size() > exactlySized_)
                estimated.pop();
        }
        Rating best{0, 0};
        for (; !estimated.empty(); estimated.pop()) {
            const std::size_t p = estimated.top().position;
            const double bits = ExactBits(store_, start, p) + ExactBits(store_, p, end);
            if (best.position == 0 || bits < best.bits)
                best = {bits, p};
        }
        return best;
    }

    double EstimatedBits(std::size_t start, std::size_t end) const {
        std::array<std::size_t, ZOPFLI_NUM_LL> litlen{};
        std::array<std::size_t, ZOPFLI_NUM_D> dist{};
        ZopfliLZ77GetHistogram(&store_, start, end, litlen.data(), dist.data());
        litlen[deflate::EndOfBlock] = 1;
        return EstimateBlockBits(litlen, dist, extraBefore_[end] - extraBefore_[start]);
    }

    const ZopfliLZ77Store& store_;
    std::size_t exactlySized_;
    std::vector<double> cLogC_;
    std::vector<double> extraBefore_; // extra bits of the symbols before each index
};

double TotalBits(const ZopfliLZ77Store& store, const std::vector<std::size_t>& points) {
    double bits = 0;
    for (std::size_t k = 0; k <= points.size(); ++k)
        bits += ExactBits(store, k == 0 ? 0 : points[k - 1],
                          k == points.size() ? store.size : points[k]);
    return bits;
}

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
    for (const std::size_t point : BlockSplitter(*greedy, ExactlySized(options.numiterations))
                                       .Split(options.blocksplittingmax))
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
                                     Lz77Store& parsed) {
    std::vector<std::size_t> points;
    for (std::size_t k = 0; k <= byteBounds.size(); ++k) {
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
                               std::size_t start, std::size_t end, bool final) {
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
                    cache, *parsed);
    double parsedBits = TotalBits(**parsed, points);
    for (int round = 0; round <= ReparseRounds; ++round) {
        std::vector<std::size_t> moved =
            BlockSplitter(**parsed, ExactlySized(options.numiterations))
                .Split(options.blocksplittingmax);
        const double movedBits = TotalBits(**parsed, moved);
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
            ParseBlocks(options, data, start, end, bytes, cache, *reparsed);
        const double reparsedBits = TotalBits(**reparsed, reparsedPoints);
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
