/*
 * Builds one Deflate stream for a file out of the blocks of several existing streams of it. Every
 * block boundary becomes a node, and every non-empty block becomes an edge priced by its own bits,
 * by a new code when that is smaller, or by stored blocks. CheapestPath picks the least-cost run
 * of edges from offset 0 to the file's end, and BuildBlockChain writes the chosen blocks in order.
 */
#include "candidates/block_chain.h"

#include "candidates/bit_writer.h"
#include "candidates/block_encoder.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tarvex {

namespace {

enum class Way : std::uint8_t { Copy, Recode, Store };

// One way to produce the file's bytes [from, to): a block of one source,
// copied as it is, written with a new code, or stored.
struct Edge {
    // Both are positions in the sorted, unique list of offsets, not byte offsets; from is always
    // below to, since empty blocks get no edge.
    std::size_t from = 0; // indexes into the list of offsets
    std::size_t to = 0;
    std::uint64_t cost = 0;
    std::uint32_t source = 0;
    std::uint32_t block = 0;
    Way way = Way::Copy;
    std::uint32_t plan = 0; // into the plans, for Way::Recode
};

// The stored blocks' length depends on where they start; this is the most
// they can take.
std::uint64_t StoredCost(std::size_t length) {
    return StoredBits(length, 6);
}

std::span<const LzSymbol> SymbolsOf(const ParsedDeflate& parsed, const BlockRecord& block) {
    return std::span<const LzSymbol>(parsed.symbols)
        .subspan(block.symbolStart, block.symbolEnd - block.symbolStart);
}

// Every non-empty block of every source as an edge between offsets.
void CollectEdges(std::span<const ChainSource> sources, const std::vector<std::size_t>& offsets,
                  std::vector<Edge>& edges, std::vector<BlockPlan>& plans) {
    auto indexOf = [&offsets](std::size_t offset) {
        return static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), offset) -
                                        offsets.begin());
    };
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const ParsedDeflate& parsed = *sources[s].parsed;
        for (std::size_t b = 0; b < parsed.blocks.size(); ++b) {
            const BlockRecord& block = parsed.blocks[b];
            if (block.outEnd == block.outStart)
                continue;
            Edge edge;
            edge.from = indexOf(block.outStart);
            edge.to = indexOf(block.outEnd);
            edge.source = static_cast<std::uint32_t>(s);
            edge.block = static_cast<std::uint32_t>(b);
            if (block.kind == BlockKind::Stored) {
                edge.way = Way::Store;
                edge.cost = StoredCost(block.outEnd - block.outStart);
            } else {
                // The block's size in bits in its source stream; a recode replaces it only when
                // strictly smaller, so a tie keeps the copy.
                edge.cost = block.bitEnd - block.bitStart;
                BlockPlan plan = PlanBlock(SymbolsOf(parsed, block));
                if (plan.bits < edge.cost) {
                    edge.way = Way::Recode;
                    edge.cost = plan.bits;
                    edge.plan = static_cast<std::uint32_t>(plans.size());
                    plans.push_back(plan);
                }
            }
            edges.push_back(edge);
        }
    }
}

// The cheapest path from the first offset to the last, as edge indexes.
std::vector<std::size_t> CheapestPath(std::vector<Edge>& edges, std::size_t offsetCount) {
    constexpr std::uint64_t Unreached = std::numeric_limits<std::uint64_t>::max();
    // Sorting by start makes one pass enough: every edge ends after it starts, so all edges into
    // an offset are relaxed before any edge leaving it. The sort reorders the caller's vector, and
    // the returned indexes refer to that new order.
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge& a, const Edge& b) { return a.from < b.from; });
    std::vector<std::uint64_t> cost(offsetCount, Unreached);
    std::vector<std::size_t> via(offsetCount, 0);
    cost[0] = 0;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const Edge& edge = edges[e];
        if (cost[edge.from] == Unreached)
            continue;
        const std::uint64_t total = cost[edge.from] + edge.cost;
        // Strictly less: on equal totals the first edge to reach an offset is kept, which, among
        // edges from the same offset, is the earlier source's after the stable sort.
        if (total < cost[edge.to]) {
            cost[edge.to] = total;
            via[edge.to] = e;
        }
    }
    std::vector<std::size_t> path;
    // No chain of blocks covers the whole file, so the path is empty.
    if (cost[offsetCount - 1] == Unreached)
        return path;
    for (std::size_t at = offsetCount - 1; at != 0; at = edges[via[at]].from)
        path.push_back(via[at]);
    std::reverse(path.begin(), path.end());
    return path;
}

} // namespace

std::string BuildBlockChain(std::span<const ChainSource> sources, std::string_view data,
                            ChainSummary* summary) {
    if (sources.empty() || data.empty())
        return {};
    // For one source with blocks [0,100) and [100,300) and another with [0,300), the offsets
    // become {0,100,300}, and the path is either the two small blocks or the single large one,
    // whichever costs fewer bits.
    std::vector<std::size_t> offsets;
    for (const ChainSource& source : sources)
        for (const BlockRecord& block : source.parsed->blocks) {
            offsets.push_back(block.outStart);
            offsets.push_back(block.outEnd);
        }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    // The blocks must span exactly the file's bytes; otherwise no chain is built, and the empty
    // string signals that.
    if (offsets.front() != 0 || offsets.back() != data.size())
        return {};

    std::vector<Edge> edges;
    std::vector<BlockPlan> plans;
    CollectEdges(sources, offsets, edges, plans);
    const std::vector<std::size_t> path = CheapestPath(edges, offsets.size());
    if (path.empty())
        return {};

    BitWriter out;
    std::vector<bool> used(sources.size(), false);
    ChainSummary made;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Edge& edge = edges[path[i]];
        const ChainSource& source = sources[edge.source];
        const BlockRecord& block = source.parsed->blocks[edge.block];
        const bool final = i + 1 == path.size();
        if (edge.way == Way::Copy) {
            // The first bit of a Deflate block header is its final flag: the source's value is
            // replaced so that only the path's last block ends the stream, and the rest of the
            // block is copied bit for bit. Its back-references stay valid because every earlier
            // edge produced the same file bytes.
            out.Put(final ? 1 : 0, 1); // the block's own final bit, set anew
            out.PutRange(source.stream, block.bitStart + 1, block.bitEnd - block.bitStart - 1);
        } else if (edge.way == Way::Recode) {
            WriteBlock(plans[edge.plan], SymbolsOf(*source.parsed, block), final, out);
            ++made.recodedBlocks;
        } else {
            WriteStoredBlocks(data.substr(block.outStart, block.outEnd - block.outStart), final,
                              out);
        }
        used[edge.source] = true;
    }
    made.blocks = path.size();
    made.sourcesUsed = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
    if (summary != nullptr)
        *summary = made;
    return out.Take();
}

} // namespace tarvex
