#include "deflate/block_chain.h"

#include "deflate/bit_writer.h"
#include "deflate/block_encoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace tarvex {

namespace {

// Runs of up to this many neighbouring stretches of one source are also
// tried as one block with a new code.
constexpr std::size_t MaxMergedStretches = 4;

enum class Way : std::uint8_t { Copy, Recode, Store };

// One way to produce the file's bytes between two offsets: a block of one
// source copied as it is, a run of one source's literals and matches
// written as one block with a new code, or the bytes stored.
struct Edge {
    std::size_t from = 0; // indexes into the list of offsets
    std::size_t to = 0;
    std::uint64_t cost = 0;
    std::uint32_t source = 0;
    std::uint32_t block = 0;     // for Way::Copy
    std::size_t symbolStart = 0; // for Way::Recode
    std::size_t symbolEnd = 0;
    Way way = Way::Copy;
};

// A place in one source's symbols where a block of any source begins or
// ends; `barrier` when a stored block lies between it and the cut before.
struct Cut {
    std::size_t offset = 0; // index into the list of offsets
    std::size_t symbol = 0;
    bool barrier = false;
};

// The stored blocks' length depends on where they start; this is the most
// they can take.
std::uint64_t StoredCost(std::size_t length) {
    return StoredBits(length, 6);
}

std::size_t IndexOf(const std::vector<std::size_t>& offsets, std::size_t offset) {
    return static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), offset) -
                                    offsets.begin());
}

// The blocks of one source as they are: copied, or stored anew.
void AddBlockEdges(const ChainSource& source, std::uint32_t index,
                   const std::vector<std::size_t>& offsets, std::vector<Edge>& edges) {
    const ParsedDeflate& parsed = *source.parsed;
    for (std::size_t b = 0; b < parsed.blocks.size(); ++b) {
        const BlockRecord& block = parsed.blocks[b];
        if (block.outEnd == block.outStart)
            continue;
        Edge edge;
        edge.from = IndexOf(offsets, block.outStart);
        edge.to = IndexOf(offsets, block.outEnd);
        edge.source = index;
        edge.block = static_cast<std::uint32_t>(b);
        if (block.kind == BlockKind::Stored) {
            edge.way = Way::Store;
            edge.cost = StoredCost(block.outEnd - block.outStart);
        } else {
            edge.cost = block.bitEnd - block.bitStart;
        }
        edges.push_back(edge);
    }
}

// Every offset of the list at which this source's symbols can be cut: its
// own block boundaries and any other offset that falls between two of its
// symbols (never inside a match).
std::vector<Cut> CutsOf(const ParsedDeflate& parsed, const std::vector<std::size_t>& offsets) {
    std::vector<Cut> cuts;
    std::size_t next = 0; // the first offset not yet passed
    bool barrier = false;
    for (const BlockRecord& block : parsed.blocks) {
        if (block.kind == BlockKind::Stored) {
            barrier = true;
            continue;
        }
        std::size_t position = block.outStart;
        while (next < offsets.size() && offsets[next] < position)
            ++next;
        for (std::size_t s = block.symbolStart;; ++s) {
            if (next < offsets.size() && offsets[next] == position) {
                if (cuts.empty() || cuts.back().offset != next || barrier)
                    cuts.push_back({next, s, barrier});
                barrier = false;
                ++next;
            }
            if (s == block.symbolEnd)
                break;
            const LzSymbol& symbol = parsed.symbols[s];
            position += symbol.length == 0 ? 1 : symbol.length;
            while (next < offsets.size() && offsets[next] < position)
                ++next;
        }
    }
    return cuts;
}

// Runs of neighbouring stretches of one source's symbols, each written as
// one block with the code that suits it. Only the counts of the stretches a
// run can reach are held. False when `stopped` says so.
bool AddRecodedEdges(const ChainSource& source, std::uint32_t index,
                     const std::vector<std::size_t>& offsets, std::vector<Edge>& edges,
                     const std::function<bool()>& stopped) {
    const ParsedDeflate& parsed = *source.parsed;
    const std::vector<Cut> cuts = CutsOf(parsed, offsets);
    // The counts of stretch k (from cut k to cut k + 1) in window[k % size].
    std::array<SymbolCounts, MaxMergedStretches> window{};
    std::size_t counted = 0; // stretches counted so far
    auto countUpTo = [&](std::size_t last) {
        for (; counted <= last && counted + 1 < cuts.size(); ++counted) {
            SymbolCounts& counts = window[counted % MaxMergedStretches];
            counts = SymbolCounts{};
            if (!cuts[counted + 1].barrier)
                counts = CountSymbols(std::span<const LzSymbol>(parsed.symbols)
                                          .subspan(cuts[counted].symbol, cuts[counted + 1].symbol -
                                                                             cuts[counted].symbol));
        }
    };
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (i % 256 == 0 && stopped && stopped())
            return false;
        countUpTo(i + MaxMergedStretches - 1);
        SymbolCounts run;
        for (std::size_t j = i + 1; j < cuts.size() && j <= i + MaxMergedStretches; ++j) {
            if (cuts[j].barrier)
                break;
            run.Add(window[(j - 1) % MaxMergedStretches]);
            Edge edge;
            edge.from = cuts[i].offset;
            edge.to = cuts[j].offset;
            edge.cost = PlanCounts(run).bits;
            edge.source = index;
            edge.symbolStart = cuts[i].symbol;
            edge.symbolEnd = cuts[j].symbol;
            edge.way = Way::Recode;
            edges.push_back(edge);
        }
    }
    return true;
}

// The cheapest path from the first offset to the last, as edge indexes.
std::vector<std::size_t> CheapestPath(std::vector<Edge>& edges, std::size_t offsetCount) {
    constexpr std::uint64_t Unreached = std::numeric_limits<std::uint64_t>::max();
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge& a, const Edge& b) { return a.from < b.from; });
    std::vector<std::uint64_t> cost(offsetCount, Unreached);
    std::vector<std::size_t> via(offsetCount, 0);
    cost[0] = 0;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const Edge& edge = edges[e];
        if (cost[edge.from] == Unreached || edge.to <= edge.from)
            continue;
        const std::uint64_t total = cost[edge.from] + edge.cost;
        if (total < cost[edge.to]) {
            cost[edge.to] = total;
            via[edge.to] = e;
        }
    }
    std::vector<std::size_t> path;
    if (cost[offsetCount - 1] == Unreached)
        return path;
    for (std::size_t at = offsetCount - 1; at != 0; at = edges[via[at]].from)
        path.push_back(via[at]);
    std::reverse(path.begin(), path.end());
    return path;
}

void WriteEdge(const Edge& edge, const ChainSource& source, std::string_view data,
               const std::vector<std::size_t>& offsets, bool final, BitWriter& out) {
    const ParsedDeflate& parsed = *source.parsed;
    if (edge.way == Way::Copy) {
        const BlockRecord& block = parsed.blocks[edge.block];
        out.Put(final ? 1 : 0, 1); // the block's own final bit, set anew
        out.PutRange(source.stream, block.bitStart + 1, block.bitEnd - block.bitStart - 1);
    } else if (edge.way == Way::Recode) {
        const auto symbols = std::span<const LzSymbol>(parsed.symbols)
                                 .subspan(edge.symbolStart, edge.symbolEnd - edge.symbolStart);
        WriteBlock(PlanBlock(symbols), symbols, final, out);
    } else {
        const std::size_t from = offsets[edge.from];
        WriteStoredBlocks(data.substr(from, offsets[edge.to] - from), final, out);
    }
}

} // namespace

std::string BuildBlockChain(std::span<const ChainSource> sources, std::string_view data,
                            ChainSummary* summary, const std::function<bool()>& stopped) {
    if (sources.empty() || data.empty())
        return {};
    std::vector<std::size_t> offsets;
    for (const ChainSource& source : sources)
        for (const BlockRecord& block : source.parsed->blocks) {
            offsets.push_back(block.outStart);
            offsets.push_back(block.outEnd);
        }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    if (offsets.front() != 0 || offsets.back() != data.size())
        return {};

    std::vector<Edge> edges;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        AddBlockEdges(sources[s], static_cast<std::uint32_t>(s), offsets, edges);
        if (!AddRecodedEdges(sources[s], static_cast<std::uint32_t>(s), offsets, edges, stopped))
            return {};
    }
    const std::vector<std::size_t> path = CheapestPath(edges, offsets.size());
    if (path.empty())
        return {};

    BitWriter out;
    std::vector<bool> used(sources.size(), false);
    ChainSummary made;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Edge& edge = edges[path[i]];
        WriteEdge(edge, sources[edge.source], data, offsets, i + 1 == path.size(), out);
        made.recodedBlocks += edge.way == Way::Recode ? 1 : 0;
        used[edge.source] = true;
    }
    made.blocks = path.size();
    made.sourcesUsed = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
    if (summary != nullptr)
        *summary = made;
    return out.Take();
}

} // namespace tarvex
