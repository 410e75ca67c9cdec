#include "deflate/block_splitter.h"

#include "deflate/block_encoder.h"
#include "deflate/block_size_estimate.h"
#include "deflate/deflate_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <queue>

extern "C" {
#include <zopfli/lz77.h>
}
#include <zopfli/deflate.h>

namespace tarvex {

namespace {

// What the rating of a boundary charges a dynamic block beyond its symbols'
// entropy: a fixed part and a share for every symbol its codes must list.
// Measured on class files and packed images, where 2 bits per listed symbol
// picked the best boundaries.
constexpr double HeaderBaseBits = 20.0;
constexpr double HeaderBitsPerSymbol = 2.0;
// How many of the best-rated positions get a close estimate of both blocks'
// sizes.
constexpr std::size_t Estimated = 16;
// Zopfli neither splits shorter blocks.
constexpr std::size_t ShortestSplit = 10;

// The symbols on one side of a boundary, with the sums that give their
// entropy at once as symbols cross the boundary. `cLogC[c]` is c·log2(c).
class SideCounts {
  public:
    explicit SideCounts(const std::vector<double>& cLogC) : cLogC_(cLogC) {}

    template <typename Symbols> void Move(const Symbols& symbols, std::size_t i, bool in) {
        Count(litlen_[symbols.LitLen(i)], litlenTotal_, litlenSum_, litlenUsed_, in);
        if (symbols.IsMatch(i))
            Count(dist_[symbols.Dist(i)], distTotal_, distSum_, distUsed_, in);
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

// Zopfli's literals and matches as the splitter reads them, sized by Zopfli.
class StoreSymbols {
  public:
    explicit StoreSymbols(const ZopfliLZ77Store& store) : store_(store) {}
    std::size_t Size() const { return store_.size; }
    unsigned LitLen(std::size_t i) const { return store_.ll_symbol[i]; }
    bool IsMatch(std::size_t i) const { return store_.dists[i] != 0; }
    unsigned Dist(std::size_t i) const { return store_.d_symbol[i]; }
    void Histogram(std::size_t start, std::size_t end, std::size_t* litlen,
                   std::size_t* dist) const {
        ZopfliLZ77GetHistogram(&store_, start, end, litlen, dist);
    }
    double ExactBits(std::size_t start, std::size_t end) const {
        return ZopfliCalculateBlockSizeAutoType(&store_, start, end);
    }

  private:
    const ZopfliLZ77Store& store_;
};

// Our own literals and matches, sized by our block encoder.
class LzSymbols {
  public:
    explicit LzSymbols(std::span<const LzSymbol> symbols) : symbols_(symbols) {
        litlen_.resize(symbols.size());
        dist_.resize(symbols.size());
        bytesBefore_.resize(symbols.size() + 1);
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            const LzSymbol& symbol = symbols[i];
            if (symbol.length == 0) {
                litlen_[i] = symbol.value;
                dist_[i] = NoDist;
            } else {
                litlen_[i] = static_cast<std::uint16_t>(257 + deflate::LengthCode(symbol.length));
                dist_[i] = static_cast<std::uint8_t>(deflate::DistCode(symbol.value));
            }
            bytesBefore_[i + 1] = bytesBefore_[i] + (symbol.length == 0 ? 1 : symbol.length);
        }
    }
    std::size_t Size() const { return symbols_.size(); }
    unsigned LitLen(std::size_t i) const { return litlen_[i]; }
    bool IsMatch(std::size_t i) const { return dist_[i] != NoDist; }
    unsigned Dist(std::size_t i) const { return dist_[i]; }
    void Histogram(std::size_t start, std::size_t end, std::size_t* litlen,
                   std::size_t* dist) const {
        for (std::size_t i = start; i < end; ++i) {
            ++litlen[litlen_[i]];
            if (dist_[i] != NoDist)
                ++dist[dist_[i]];
        }
    }
    double ExactBits(std::size_t start, std::size_t end) const {
        const std::uint64_t coded = PlanBlock(symbols_.subspan(start, end - start)).bits;
        const std::uint64_t stored = StoredBits(bytesBefore_[end] - bytesBefore_[start], 0);
        return static_cast<double>(std::min(coded, stored));
    }

  private:
    static constexpr std::uint8_t NoDist = 0xff;
    std::span<const LzSymbol> symbols_;
    std::vector<std::uint16_t> litlen_;
    std::vector<std::uint8_t> dist_;
    std::vector<std::size_t> bytesBefore_;
};

struct Rating {
    double bits = 0;
    std::size_t position = 0;
    bool operator<(const Rating& other) const { return bits < other.bits; }
};

template <typename Symbols> class BlockSplitter {
  public:
    BlockSplitter(const Symbols& store, std::size_t exactlySized)
        : store_(store), exactlySized_(exactlySized) {
        const std::size_t n = store.Size();
        cLogC_.resize(n + 2);
        for (std::size_t c = 1; c < cLogC_.size(); ++c)
            cLogC_[c] = static_cast<double>(c) * std::log2(static_cast<double>(c));
        extraBefore_.resize(n + 1);
        for (std::size_t i = 0; i < n; ++i) {
            double extra = 0;
            if (store.IsMatch(i))
                extra = deflate::LengthExtra[store.LitLen(i) - 257u] +
                        deflate::DistExtra[store.Dist(i)];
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
                const std::size_t b = k == points.size() ? store_.Size() : points[k];
                if (b - a >= ShortestSplit && b - a > end - start &&
                    std::find(finished.begin(), finished.end(), a) == finished.end()) {
                    start = a;
                    end = b;
                }
            }
            if (end == start)
                break;
            const Rating best = BestBoundary(start, end);
            if (best.position == 0 || best.bits >= store_.ExactBits(start, end)) {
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
            const double bits = store_.ExactBits(start, p) + store_.ExactBits(p, end);
            if (best.position == 0 || bits < best.bits)
                best = {bits, p};
        }
        return best;
    }

    double EstimatedBits(std::size_t start, std::size_t end) const {
        std::array<std::size_t, ZOPFLI_NUM_LL> litlen{};
        std::array<std::size_t, ZOPFLI_NUM_D> dist{};
        store_.Histogram(start, end, litlen.data(), dist.data());
        litlen[deflate::EndOfBlock] = 1;
        return EstimateBlockBits(litlen, dist, extraBefore_[end] - extraBefore_[start]);
    }

    const Symbols& store_;
    std::size_t exactlySized_;
    std::vector<double> cLogC_;
    std::vector<double> extraBefore_; // extra bits of the symbols before each index
};

} // namespace

std::size_t ExactlySized(int iterations) {
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(iterations, 0)) / 2, 2,
                                   Estimated);
}

namespace {

template <typename Symbols>
double TotalBits(const Symbols& symbols, const std::vector<std::size_t>& points) {
    double bits = 0;
    for (std::size_t k = 0; k <= points.size(); ++k)
        bits += symbols.ExactBits(k == 0 ? 0 : points[k - 1],
                                  k == points.size() ? symbols.Size() : points[k]);
    return bits;
}

} // namespace

std::vector<std::size_t> SplitBlocks(const ZopfliLZ77Store& store, int maxBlocks,
                                     std::size_t exactlySized) {
    const StoreSymbols symbols(store);
    return BlockSplitter<StoreSymbols>(symbols, exactlySized).Split(maxBlocks);
}

double TotalBlockBits(const ZopfliLZ77Store& store, const std::vector<std::size_t>& points) {
    return TotalBits(StoreSymbols(store), points);
}

std::vector<std::size_t> SplitSymbols(std::span<const LzSymbol> symbols, int maxBlocks,
                                      std::size_t exactlySized) {
    const LzSymbols view(symbols);
    return BlockSplitter<LzSymbols>(view, exactlySized).Split(maxBlocks);
}

double TotalSymbolBits(std::span<const LzSymbol> symbols, const std::vector<std::size_t>& points) {
    return TotalBits(LzSymbols(symbols), points);
}

} // namespace tarvex
