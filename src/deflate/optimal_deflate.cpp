#include "deflate/optimal_deflate.h"

#include "deflate/bit_writer.h"
#include "deflate/block_encoder.h"
#include "deflate/block_splitter.h"
#include "deflate/optimal_parse.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace tarvex {

namespace {

// The prices stay within 32 bits for pieces up to this size.
constexpr std::size_t LargestPiece = 4u << 20;
// Boundaries the block search sizes exactly per split, at most: on the
// bench corpora more than 4 gained nothing in more time.
constexpr std::size_t MostExactlySized = 4;
// What a round priced by a code charges a symbol the code leaves out.
constexpr double AbsentCodeBits = 15.0;
// Rounds in a row that may fail to shrink a block before its parsing ends.
constexpr int Patience = 2;
// The same for the rounds priced by a code: a second round without gain
// never gained on the bench sample.
constexpr int CodePatience = 1;

std::size_t BytesOf(std::span<const LzSymbol> symbols) {
    std::size_t bytes = 0;
    for (const LzSymbol& symbol : symbols)
        bytes += symbol.length == 0 ? 1 : symbol.length;
    return bytes;
}

struct Block {
    std::size_t start = 0; // the input bytes it holds
    std::size_t end = 0;
    std::vector<LzSymbol> symbols;
    std::uint64_t bits = 0; // as one fixed or dynamic block
};

// The blocks of `symbols` (which begin at byte `start`) cut at the symbol
// indexes `points`.
std::vector<Block> CutBlocks(std::span<const LzSymbol> symbols, std::size_t start,
                             const std::vector<std::size_t>& points) {
    std::vector<Block> blocks;
    std::size_t first = 0;
    for (std::size_t k = 0; k <= points.size(); ++k) {
        const std::size_t last = k == points.size() ? symbols.size() : points[k];
        Block block;
        block.start = start;
        block.symbols.assign(symbols.begin() + static_cast<std::ptrdiff_t>(first),
                             symbols.begin() + static_cast<std::ptrdiff_t>(last));
        block.end = start + BytesOf(block.symbols);
        block.bits = PlanBlock(block.symbols).bits;
        start = block.end;
        first = last;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::vector<LzSymbol> Joined(const std::vector<Block>& blocks, std::vector<std::size_t>& points) {
    std::vector<LzSymbol> symbols;
    points.clear();
    for (const Block& block : blocks) {
        if (!symbols.empty())
            points.push_back(symbols.size());
        symbols.insert(symbols.end(), block.symbols.begin(), block.symbols.end());
    }
    return symbols;
}

std::uint64_t TotalBits(const std::vector<Block>& blocks) {
    std::uint64_t bits = 0;
    for (const Block& block : blocks)
        bits += block.bits;
    return bits;
}

class RangeParser {
  public:
    RangeParser(const OptimalOptions& options, const unsigned char* data, std::size_t historyStart,
                std::size_t start, std::size_t end)
        : options_(options), data_(data), start_(start), end_(end),
          matches_(data, historyStart, start, end, options.matches) {}

    // The blocks of the range, or nothing when stopped.
    std::optional<std::vector<Block>> Parse() {
        if (Stopped())
            return std::nullopt;
        const std::vector<LzSymbol> first =
            ParseCheapest(matches_, data_, start_, end_, FixedCosts(), scratch_);
        const std::size_t exactly = std::min(ExactlySized(options_.iterations), MostExactlySized);
        std::vector<Block> blocks =
            CutBlocks(first, start_, SplitSymbols(first, options_.maxBlocks, exactly));
        for (Block& block : blocks)
            if (!Improve(block))
                return std::nullopt;

        // The boundaries searched again on the better parse; the blocks
        // they change are parsed again for them.
        std::vector<std::size_t> points;
        const std::vector<LzSymbol> joined = Joined(blocks, points);
        const std::vector<std::size_t> moved = SplitSymbols(joined, options_.maxBlocks, exactly);
        if (moved == points ||
            TotalSymbolBits(joined, moved) >= static_cast<double>(TotalBits(blocks)))
            return blocks;
        std::vector<Block> reparsed = CutBlocks(joined, start_, moved);
        for (Block& block : reparsed) {
            const bool kept = std::any_of(blocks.begin(), blocks.end(), [&](const Block& old) {
                return old.start == block.start && old.end == block.end;
            });
            if (!kept && !Improve(block))
                return std::nullopt;
        }
        if (TotalBits(reparsed) < TotalBits(blocks))
            return reparsed;
        return blocks;
    }

  private:
    bool Stopped() const { return options_.stopped && options_.stopped(); }

    // Parses the block again and again, keeping the smallest parse. The
    // rounds are priced first by the information content of the symbols of
    // the round before, which settles the shape of the parse, and once that
    // stops gaining, by the code the smallest parse so far is written with,
    // which prices exactly what that code would cost (on the bench corpora
    // about 0.06 % smaller). Each way ends after a few rounds in a row
    // without gain, all of them after `iterations` rounds.
    bool Improve(Block& block) {
        int rounds = 0;
        SymbolCounts bestCounts = CountSymbols(block.symbols);
        for (const bool byCode : {false, true}) {
            SymbolCounts counts = bestCounts;
            BlockPlan bestPlan = byCode ? PlanCounts(bestCounts) : BlockPlan{};
            const int patience = byCode ? CodePatience : Patience;
            for (int stale = 0; rounds < options_.iterations && stale < patience; ++rounds) {
                if (Stopped())
                    return false;
                const CostModel model =
                    byCode ? CostsOfCode(bestPlan, AbsentCodeBits) : CostsFrom(counts);
                std::vector<LzSymbol> symbols =
                    ParseCheapest(matches_, data_, block.start, block.end, model, scratch_);
                counts = CountSymbols(symbols);
                BlockPlan plan = PlanCounts(counts);
                if (plan.bits < block.bits) {
                    block.bits = plan.bits;
                    block.symbols = std::move(symbols);
                    bestCounts = counts;
                    bestPlan = std::move(plan);
                    stale = 0;
                } else {
                    ++stale;
                }
            }
        }
        return true;
    }

    const OptimalOptions& options_;
    const unsigned char* data_;
    std::size_t start_;
    std::size_t end_;
    MatchTable matches_;
    ParseScratch scratch_;
};

// Writes data[start, end) into `out`; false when stopped.
bool EncodeInto(const OptimalOptions& options, const unsigned char* data, std::size_t historyStart,
                std::size_t start, std::size_t end, bool final, BitWriter& out) {
    if (start == end) {
        WriteBlock(PlanBlock({}), {}, final, out);
        return true;
    }
    std::optional<std::vector<Block>> blocks =
        RangeParser(options, data, historyStart, start, end).Parse();
    if (!blocks)
        return false;
    for (std::size_t k = 0; k < blocks->size(); ++k) {
        const Block& block = (*blocks)[k];
        const bool last = final && k + 1 == blocks->size();
        const BlockPlan plan = PlanBlock(block.symbols);
        if (StoredBits(block.end - block.start, out.Bits()) < plan.bits)
            WriteStoredBlocks(std::string_view(reinterpret_cast<const char*>(data) + block.start,
                                               block.end - block.start),
                              last, out);
        else
            WriteBlock(plan, block.symbols, last, out);
    }
    return true;
}

} // namespace

std::optional<OptimalRange> EncodeOptimalRange(const OptimalOptions& options,
                                               const unsigned char* data, std::size_t historyStart,
                                               std::size_t start, std::size_t end, bool final) {
    BitWriter out;
    for (std::size_t at = start; at < end || at == start;) {
        const std::size_t to = std::min(end, at + LargestPiece);
        if (!EncodeInto(options, data, historyStart, at, to, final && to == end, out))
            return std::nullopt;
        if (to == end)
            break;
        at = to;
    }
    const std::uint64_t bits = out.Bits();
    return OptimalRange{out.Take(), bits};
}

std::optional<std::string> OptimalDeflate(std::string_view data, const OptimalOptions& options,
                                          const std::function<void(std::size_t done)>& progress) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t piece = std::clamp<std::size_t>(options.pieceSize, 1, LargestPiece);
    BitWriter out;
    std::size_t start = 0;
    do {
        const std::size_t end = data.size() - start <= piece ? data.size() : start + piece;
        if (!EncodeInto(options, bytes, 0, start, end, end == data.size(), out))
            return std::nullopt;
        start = end;
        if (progress)
            progress(start);
    } while (start < data.size());
    return out.Take();
}

} // namespace tarvex
