#include "deflate/optimal_parse.h"

#include "deflate/deflate_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvex {

namespace {

using namespace deflate;

constexpr std::size_t MaxMatchLength = 258;

struct CodeTables {
    std::array<std::uint8_t, 259> lengthCode{};
    std::array<std::uint8_t, WindowSize> distCode{}; // by distance - 1
};

const CodeTables& Codes() {
    static const CodeTables tables = [] {
        CodeTables made;
        for (int length = 3; length <= 258; ++length)
            made.lengthCode[static_cast<std::size_t>(length)] =
                static_cast<std::uint8_t>(LengthCode(length));
        for (int distance = 1; distance <= WindowSize; ++distance)
            made.distCode[static_cast<std::size_t>(distance - 1)] =
                static_cast<std::uint8_t>(DistCode(distance));
        return made;
    }();
    return tables;
}

std::uint32_t Scaled(double bits) {
    return static_cast<std::uint32_t>(std::lround(bits * CostScale));
}

// Prices of a model whose symbols cost `litlenBits` and `distBits` each.
template <typename LitLen, typename Dist>
CostModel ModelOf(const LitLen& litlenBits, const Dist& distBits) {
    const CodeTables& codes = Codes();
    CostModel model;
    for (std::size_t b = 0; b < 256; ++b)
        model.literal[b] = Scaled(litlenBits(b));
    for (std::size_t length = 3; length <= 258; ++length) {
        const std::size_t code = codes.lengthCode[length];
        model.length[length] = Scaled(litlenBits(257 + code) + LengthExtra[code]);
    }
    for (std::size_t code = 0; code < 30; ++code)
        model.distance[code] = Scaled(distBits(code) + DistExtra[code]);
    return model;
}

} // namespace

CostModel FixedCosts() {
    return ModelOf([](std::size_t s) { return double(FixedLitLenLength(static_cast<int>(s))); },
                   [](std::size_t) { return double(FixedDistLength); });
}

CostModel CostsFrom(const SymbolCounts& counts) {
    // A symbol never seen is priced as if it were seen once; with no
    // symbol of a kind at all every one costs as the fixed code's.
    std::size_t litlenTotal = 1; // the end of block
    for (const std::size_t c : counts.litlen)
        litlenTotal += c;
    std::size_t distTotal = 0;
    for (const std::size_t c : counts.dist)
        distTotal += c;
    const double litlenLog = std::log2(static_cast<double>(litlenTotal));
    const double distLog = distTotal == 0 ? 0.0 : std::log2(static_cast<double>(distTotal));
    auto litlenBits = [&](std::size_t s) {
        const std::size_t c = counts.litlen[s];
        return c == 0 ? litlenLog + 1.0 : litlenLog - std::log2(static_cast<double>(c));
    };
    auto distBits = [&](std::size_t s) {
        if (distTotal == 0)
            return double(FixedDistLength);
        const std::size_t c = counts.dist[s];
        return c == 0 ? distLog + 1.0 : distLog - std::log2(static_cast<double>(c));
    };
    return ModelOf(litlenBits, distBits);
}

CostModel CostsOfCode(const BlockPlan& plan, double absentBits) {
    auto bits = [absentBits](std::uint8_t length) {
        return length == 0 ? absentBits : static_cast<double>(length);
    };
    return ModelOf([&](std::size_t s) { return bits(plan.litlenLengths[s]); },
                   [&](std::size_t s) { return bits(plan.distLengths[s]); });
}

std::vector<LzSymbol> ParseCheapest(const MatchTable& matches, const unsigned char* data,
                                    std::size_t start, std::size_t end, const CostModel& model,
                                    ParseScratch& scratch) {
    const CodeTables& codes = Codes();
    const std::size_t n = end - start;
    constexpr std::uint32_t Unreached = std::numeric_limits<std::uint32_t>::max();
    scratch.cost.assign(n + 1, Unreached);
    scratch.reached.resize(n + 1);
    std::uint32_t* const cost = scratch.cost.data();
    LzSymbol* const reached = scratch.reached.data();
    cost[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t here = cost[i];
        const std::uint32_t literal = here + model.literal[data[start + i]];
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            reached[i + 1] = {0, data[start + i]};
        }
        const std::size_t room = n - i;
        std::size_t done = 2; // lengths up to this one are priced
        const auto found = matches.At(start + i);
        // A lone match of the longest length (a position inside a long
        // match) is taken whole or not at all.
        if (found.size() == 1 && found[0].length == MaxMatchLength && room >= MaxMatchLength)
            done = MaxMatchLength - 1;
        for (const LzMatch& match : found) {
            const std::size_t longest = std::min<std::size_t>(match.length, room);
            if (longest <= done)
                break;
            const std::uint32_t base = here + model.distance[codes.distCode[match.distance]];
            const auto distance = static_cast<std::uint16_t>(match.distance + 1);
            std::uint32_t* const to = cost + i;
            for (std::size_t length = done + 1; length <= longest; ++length) {
                const std::uint32_t price = base + model.length[length];
                if (price < to[length]) {
                    to[length] = price;
                    reached[i + length] = {static_cast<std::uint16_t>(length), distance};
                }
            }
            done = longest;
        }
    }
    std::vector<LzSymbol> symbols;
    for (std::size_t at = n; at > 0;) {
        const LzSymbol symbol = reached[at];
        symbols.push_back(symbol);
        at -= symbol.length == 0 ? 1 : symbol.length;
    }
    std::reverse(symbols.begin(), symbols.end());
    return symbols;
}

} // namespace tarvex
