/*
 * Sizes a Deflate block from its symbol counts without building it. HuffmanLengths turns counts
 * into code lengths with an in-place construction over sorted weights. CodedBits charges each
 * symbol its length, capped at a limit, and HeaderBits prices the dynamic header that lists those
 * lengths. EstimateBlockBits runs both for the literal/length and distance codes and keeps the
 * cheaper of that and the fixed code.
 */
#include "deflate/block_size_estimate.h"

#include "deflate/block_encoder.h"
#include "deflate/deflate_tables.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace tarvex {

int HuffmanLengths(std::span<const std::size_t> counts, std::span<std::uint8_t> lengths) {
    if (lengths.size() < counts.size())
        return 0;
    // Clears the whole of `lengths`, including entries past `counts.size()`, so absent symbols
    // read 0.
    std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
    // Work space on the stack for the codes of a Deflate block, which this
    // sizes many times over; more symbols than those take the heap.
    constexpr std::size_t OnStack = 288;
    std::array<std::pair<std::size_t, std::size_t>, OnStack> sortedSpace;
    std::array<std::size_t, OnStack> aSpace;
    std::vector<std::pair<std::size_t, std::size_t>> sortedHeap;
    std::vector<std::size_t> aHeap;
    // The heap buffers are sized only when the stack arrays of 288 entries cannot hold every
    // symbol.
    if (counts.size() > OnStack) {
        sortedHeap.resize(counts.size());
        aHeap.resize(counts.size());
    }
    const std::span<std::pair<std::size_t, std::size_t>> sortedAll =
        counts.size() > OnStack ? std::span(sortedHeap) : std::span(sortedSpace);
    std::size_t n = 0;
    for (std::size_t s = 0; s < counts.size(); ++s)
        if (counts[s] != 0)
            sortedAll[n++] = {counts[s], s}; // count, symbol
    const auto sorted = sortedAll.first(n);
    if (n == 0)
        return 0;
    if (n == 1) {
        lengths[sorted[0].second] = 1;
        return 1;
    }
    // Sorts ascending by count, ties by symbol index. Heavier symbols end up at the top of `a` and
    // get the shorter lengths.
    std::sort(sorted.begin(), sorted.end());
    // Moffat and Katajainen's in-place construction over the ascending
    // weights: parents first, then depths of the inner nodes, then of the leaves.
    const std::span<std::size_t> a =
        (counts.size() > OnStack ? std::span(aHeap) : std::span(aSpace)).first(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = sorted[i].first;
    // First pass: each `a[next]` becomes the weight of inner node `next`, and each consumed inner
    // node's slot is overwritten with its parent's index. Example: counts {1,1,2} give a =
    // [1,1,2], then [1,4,·] after the pass.
    a[0] += a[1];
    std::size_t root = 0;
    std::size_t leaf = 2;
    for (std::size_t next = 1; next + 1 < n; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = next;
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = next;
        } else {
            a[next] += a[leaf++];
        }
    }
    // The last inner node is the root at depth 0. Walking down, each inner node's depth is its
    // parent's plus one; for {1,1,2} a becomes [1,0,·].
    a[n - 2] = 0;
    for (std::size_t next = n - 2; next-- > 0;)
        a[next] = a[a[next]] + 1;
    std::size_t available = 1;
    std::size_t used = 0;
    std::size_t depth = 0;
    std::ptrdiff_t inner = static_cast<std::ptrdiff_t>(n) - 2;
    std::ptrdiff_t next = static_cast<std::ptrdiff_t>(n) - 1;
    // At each depth, the slots not taken by inner nodes become leaves of that depth, filled from
    // the heaviest end. `available` doubles per inner node for the next level. For {1,1,2} this
    // yields lengths 2, 2, 1 and returns 2.
    while (available > 0) {
        while (inner >= 0 && a[static_cast<std::size_t>(inner)] == depth) {
            ++used;
            --inner;
        }
        while (available > used) {
            a[static_cast<std::size_t>(next--)] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
    int longest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        lengths[sorted[i].second] = static_cast<std::uint8_t>(a[i]);
        longest = std::max(longest, static_cast<int>(a[i]));
    }
    return longest;
}

namespace {

// Bits of the symbols coded with Huffman lengths of at most `maxBits` (the
// longer ones charged as if they had it).
template <std::size_t N>
double CodedBits(std::span<const std::size_t, N> counts, std::array<std::uint8_t, N>& lengths,
                 int maxBits) {
    HuffmanLengths(counts, lengths);
    double bits = 0;
    for (std::size_t s = 0; s < N; ++s) {
        // Lengths above `maxBits` are cut to it before charging, so `lengths` may then exceed the
        // Kraft sum.
        lengths[s] = std::min(lengths[s], static_cast<std::uint8_t>(maxBits));
        bits += static_cast<double>(counts[s]) * lengths[s];
    }
    return bits;
}

// The header that lists these code lengths with every repeat code allowed.
double HeaderBits(const std::vector<std::uint8_t>& sequence) {
    std::array<std::size_t, deflate::CodeLengthSymbols> counts{};
    double extraBits = 0;
    for (const HeaderToken& token : RunLengthTokens(sequence, 7)) {
        ++counts[token.symbol];
        if (token.symbol >= 16)
            extraBits += RepeatExtraBits[token.symbol - 16u];
    }
    std::array<std::uint8_t, deflate::CodeLengthSymbols> lengths{};
    double bits =
        CodedBits<deflate::CodeLengthSymbols>(counts, lengths, deflate::MaxCodeLengthBits);
    // HCLEN drops trailing zero lengths in the code-length order but never goes below 4.
    std::size_t hclen = deflate::CodeLengthSymbols;
    while (hclen > 4 && lengths[deflate::CodeLengthOrder[hclen - 1]] == 0)
        --hclen;
    // The 5, 5 and 4 bits are the HLIT, HDIST and HCLEN fields. Each listed code-length code costs
    // 3 bits.
    return 5 + 5 + 4 + 3.0 * static_cast<double>(hclen) + extraBits + bits;
}

} // namespace

double EstimateBlockBits(std::span<const std::size_t, 288> litlen,
                         std::span<const std::size_t, 32> dist, double extraBits) {
    // The 3 bits are the block header, paid by the fixed and dynamic codings alike.
    double fixedBits = 3 + extraBits;
    for (std::size_t s = 0; s < litlen.size(); ++s)
        fixedBits +=
            static_cast<double>(litlen[s]) * deflate::FixedLitLenLength(static_cast<int>(s));
    for (const std::size_t count : dist)
        fixedBits += static_cast<double>(count) * deflate::FixedDistLength;

    std::array<std::uint8_t, deflate::LitLenSymbols> litlenLengths{};
    std::array<std::uint8_t, deflate::DistSymbols> distLengths{};
    double dynamicBits =
        3 + extraBits +
        CodedBits<deflate::LitLenSymbols>(litlen, litlenLengths, deflate::MaxCodeBits) +
        CodedBits<deflate::DistSymbols>(dist, distLengths, deflate::MaxCodeBits);
    // Deflate lists at least 257 literal/length lengths and at least one distance length, even
    // when the trailing ones are 0.
    std::size_t hlit = 286;
    while (hlit > 257 && litlenLengths[hlit - 1] == 0)
        --hlit;
    std::size_t hdist = 30;
    while (hdist > 1 && distLengths[hdist - 1] == 0)
        --hdist;
    // Both codes' lengths form one sequence, so a repeat run may span from the literal lengths
    // into the distance lengths.
    std::vector<std::uint8_t> sequence(litlenLengths.begin(), litlenLengths.begin() + hlit);
    sequence.insert(sequence.end(), distLengths.begin(), distLengths.begin() + hdist);
    dynamicBits += HeaderBits(sequence);
    return std::min(fixedBits, dynamicBits);
}

} // namespace tarvex
