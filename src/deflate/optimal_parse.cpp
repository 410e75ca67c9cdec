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

std::int32_t Scaled(double bits) {
    return static_cast<std::int32_t>(std::lround(bits * CostScale));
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

// Built twice, the wider vectors chosen where the processor has them: the
// parse spends most of its time in the loop over a match's lengths. The
// choice is made by a resolver that runs before ThreadSanitizer's runtime is
// up, so a ThreadSanitizer build has the one plain version.
#if defined(__SANITIZE_THREAD__)
#define TARVEX_WIDER_VECTORS
#else
#define TARVEX_WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#endif
TARVEX_WIDER_VECTORS std::vector<LzSymbol>
ParseCheapest(const MatchTable& matches, const unsigned char* data, std::size_t start,
              std::size_t end, const CostModel& model, ParseScratch& scratch) {
    const CodeTables& codes = Codes();
    const std::size_t n = end - start;
    constexpr std::int32_t Unreached = std::numeric_limits<std::int32_t>::max();
    scratch.cost.assign(n + 1, Unreached);
    scratch.reached.resize(n + 1);
    std::int32_t* const cost = scratch.cost.data();
    std::uint32_t* const reached = scratch.reached.data();
    const std::int32_t* const lengthPrice = model.length.data();
    cost[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t here = cost[i];
        const std::uint8_t byte = data[start + i];
        const std::int32_t literal = here + model.literal[byte];
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            reached[i + 1] = std::uint32_t{byte} << 16;
        }
        const std::size_t room = n - i;
        std::size_t done = 2; // lengths up to this one are priced
        const auto found = matches.At(start + i);
        // A lone match of the longest length (a position inside a long
        // match) is taken whole or not at all.
        if (found.size() == 1 && found[0].length == MaxMatchLength && room >= MaxMatchLength)
            done = MaxMatchLength - 1;
        std::int32_t* const to = cost + i;
        std::uint32_t* const via = reached + i;
        for (const LzMatch& match : found) {
            const std::size_t longest = std::min<std::size_t>(match.length, room);
            if (longest <= done)
                break;
            const std::int32_t base = here + model.distance[codes.distCode[match.distance]];
            const std::uint32_t distance = std::uint32_t{match.distance + 1u} << 16;
            // Without branches, so that it runs on vectors.
            const auto last = static_cast<std::uint32_t>(longest);
            for (auto length = static_cast<std::uint32_t>(done + 1); length <= last; ++length) {
                const std::int32_t price = base + lengthPrice[length];
                const std::int32_t old = to[length];
                const bool better = price < old;
                to[length] = better ? price : old;
                via[length] = better ? (distance | length) : via[length];
            }
            done = longest;
        }
    }
    std::vector<LzSymbol> symbols;
    for (std::size_t at = n; at > 0;) {
        const std::uint32_t how = reached[at];
        const auto length = static_cast<std::uint16_t>(how & 0xffff);
        symbols.push_back({length, static_cast<std::uint16_t>(how >> 16)});
        at -= length == 0 ? 1 : length;
    }
    std::reverse(symbols.begin(), symbols.end());
    return symbols;
}

} // namespace tarvex
