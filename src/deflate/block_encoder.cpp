/*
 * Plans and writes single Deflate blocks from parsed literals and matches, and sizes or writes
 * stored blocks. CountSymbols turns symbols into per-code counts plus extra bits, and
 * SymbolCounts::Add lets callers merge the counts of neighbouring stretches. PlanCounts sizes the
 * fixed code, an optimal dynamic code and a dynamic code built from evened-out counts, and keeps
 * the smallest. For a dynamic code, PlanDynamic also picks which of the eight mixes of repeat
 * codes 16, 17 and 18 lists the lengths in the fewest bits. WriteBlock then rebuilds that same
 * header from the plan's lengths and variant, so a plan must be written with the symbols it was
 * counted from.
 */
#include "deflate/block_encoder.h"

#include "deflate/length_limited_code.h"

#include <algorithm>
#include <vector>

namespace tarvex {

namespace {

using namespace deflate;

// Lookup tables from a match length or distance to its Deflate code index, so counting and writing
// never search the base tables per symbol.
struct SymbolTables {
    std::array<std::uint8_t, 259> lengthCode{}; // match length -> index into LengthBase
    std::array<std::uint8_t, 32769> distCode{}; // distance -> index into DistBase
};

// Built once on first use; the function-local static makes that first build happen exactly once
// even across threads.
const SymbolTables& Tables() {
    static const SymbolTables tables = [] {
        SymbolTables made;
        for (int length = 3; length <= 258; ++length)
            made.lengthCode[static_cast<std::size_t>(length)] =
                static_cast<std::uint8_t>(LengthCode(length));
        for (int distance = 1; distance <= WindowSize; ++distance)
            made.distCode[static_cast<std::size_t>(distance)] =
                static_cast<std::uint8_t>(DistCode(distance));
        return made;
    }();
    return tables;
}

// Bits the coded symbols take: each count times its code length, so a symbol of length 0 adds
// nothing whatever its count.
template <std::size_t N>
std::uint64_t DataBits(const std::array<std::size_t, N>& counts,
                       const std::array<std::uint8_t, N>& lengths) {
    std::uint64_t bits = 0;
    for (std::size_t s = 0; s < N; ++s)
        bits += std::uint64_t{counts[s]} * lengths[s];
    return bits;
}

// Optimal code lengths of at most `maxBits` for the first `n` counts. A code
// with fewer than two words gets a second one, so that every decoder takes
// it as a complete code.
template <std::size_t N>
void OptimalLengths(const std::array<std::size_t, N>& counts, int n, int maxBits,
                    std::array<std::uint8_t, N>& lengths) {
    // Copied so the caller's counts stay as they were; padding only changes what the code is built
    // from.
    std::array<std::size_t, N> padded = counts;
    int used = 0;
    for (int s = 0; s < n; ++s)
        used += padded[static_cast<std::size_t>(s)] != 0 ? 1 : 0;
    // The lowest unused symbols are given a count of one: counts with only symbol 5 used give
    // symbol 0 a count too, so both get a word.
    for (int s = 0; s < n && used < 2; ++s)
        if (padded[static_cast<std::size_t>(s)] == 0) {
            padded[static_cast<std::size_t>(s)] = 1;
            ++used;
        }
    // Cleared first so the lengths past `n` stay 0 and are never listed.
    lengths.fill(0);
    LengthLimitedLengths(std::span<const std::size_t>(padded.data(), static_cast<std::size_t>(n)),
                         maxBits, lengths);
}

} // namespace

namespace {

// Gives `emit` the code-length sequence of lengths[0, n) with the repeat
// codes that `variant` allows, one code at a time.
template <typename Emit>
void ForEachRunToken(const std::uint8_t* lengths, std::size_t n, unsigned variant, Emit&& emit) {
    // Each bit of `variant` enables one repeat code: 1 for code 16, 2 for 17, 4 for 18, so the
    // eight variants are every mix of the three.
    const bool use16 = (variant & 1) != 0;
    const bool use17 = (variant & 2) != 0;
    const bool use18 = (variant & 4) != 0;
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t value = lengths[i];
        std::size_t count = 1;
        // A run is gathered only when some repeat code could take it; otherwise each length is one
        // token.
        if (use16 || (value == 0 && (use17 || use18)))
            while (i + count < n && lengths[i + count] == value)
                ++count;
        i += count;
        // Zeros go first to 18 (11 to 138) and then 17 (3 to 10): 150 zeros give an 18 of 138,
        // then an 18 of 12; 20 zeros with only 17 give two 17s of 10.
        if (value == 0 && count >= 3) {
            while (use18 && count >= 11) {
                const std::size_t run = std::min<std::size_t>(count, 138);
                emit(HeaderToken{18, static_cast<std::uint8_t>(run - 11)});
                count -= run;
            }
            while (use17 && count >= 3) {
                const std::size_t run = std::min<std::size_t>(count, 10);
                emit(HeaderToken{17, static_cast<std::uint8_t>(run - 3)});
                count -= run;
            }
        }
        // Code 16 repeats the length just sent, so the value is sent once first: seven 8s give 8,
        // then a 16 of 6; nine give 8, a 16 of 6 and two single 8s.
        if (use16 && count >= 4) {
            emit(HeaderToken{value, 0});
            --count;
            while (count >= 3) {
                const std::size_t run = std::min<std::size_t>(count, 6);
                emit(HeaderToken{16, static_cast<std::uint8_t>(run - 3)});
                count -= run;
            }
        }
        // What no repeat code took, such as runs shorter than 3, goes out one length at a time.
        for (; count > 0; --count)
            emit(HeaderToken{value, 0});
    }
}

} // namespace

// Collects the tokens of ForEachRunToken into a list for callers outside this file.
std::vector<HeaderToken> RunLengthTokens(const std::vector<std::uint8_t>& lengths,
                                         unsigned variant) {
    std::vector<HeaderToken> tokens;
    ForEachRunToken(lengths.data(), lengths.size(), variant,
                    [&tokens](const HeaderToken& token) { tokens.push_back(token); });
    return tokens;
}

namespace {

// Defaults are the smallest values the header fields allow.
struct Header {
    unsigned hlit = 257;
    unsigned hdist = 1;
    unsigned hclen = 4;
    std::vector<HeaderToken> tokens;
    std::array<std::uint8_t, CodeLengthSymbols> codeLengths{};
    std::uint64_t bits = 0; // after the block's 3 header bits
};

// The litlen and distance code lengths a dynamic header lists, in order,
// written to `lengths`; gives how many, with `hlit` and `hdist`.
std::size_t ListedLengths(const BlockPlan& plan, unsigned& hlit, unsigned& hdist,
                          std::array<std::uint8_t, LitLenSymbols + DistSymbols>& lengths) {
    // Trailing unused lengths are dropped, but never below 257 litlen or 1 distance lengths: a
    // highest used litlen of 265 gives hlit 266.
    hlit = 286;
    while (hlit > 257 && plan.litlenLengths[hlit - 1] == 0)
        --hlit;
    hdist = 30;
    while (hdist > 1 && plan.distLengths[hdist - 1] == 0)
        --hdist;
    // Both lists go into one array because the header's repeat codes may run across the border
    // between them.
    std::copy(plan.litlenLengths.begin(), plan.litlenLengths.begin() + hlit, lengths.begin());
    std::copy(plan.distLengths.begin(), plan.distLengths.begin() + hdist, lengths.begin() + hlit);
    return hlit + hdist;
}

// The header's bits once its code-length codes are counted.
std::uint64_t HeaderBitsOf(const std::array<std::size_t, CodeLengthSymbols>& counts,
                           std::uint64_t extraBits,
                           std::array<std::uint8_t, CodeLengthSymbols>& codeLengths,
                           unsigned& hclen) {
    OptimalLengths(counts, CodeLengthSymbols, MaxCodeLengthBits, codeLengths);
    hclen = CodeLengthSymbols;
    // Code-length lengths are listed in CodeLengthOrder, so only the tail of that order can be
    // cut, down to the minimum of 4.
    while (hclen > 4 && codeLengths[CodeLengthOrder[hclen - 1]] == 0)
        --hclen;
    // The 5, 5 and 4 bits are the HLIT, HDIST and HCLEN fields, then 3 bits per listed code-length
    // length.
    return 5 + 5 + 4 + 3 * hclen + extraBits + DataBits(counts, codeLengths);
}

// Rebuilds the whole header for writing; its size matches what PlanDynamic found for the same plan
// and variant, as both start from the same listed lengths.
Header MakeHeader(const BlockPlan& plan, unsigned variant) {
    Header header;
    std::array<std::uint8_t, LitLenSymbols + DistSymbols> lengths{};
    const std::size_t n = ListedLengths(plan, header.hlit, header.hdist, lengths);
    ForEachRunToken(lengths.data(), n, variant,
                    [&header](const HeaderToken& token) { header.tokens.push_back(token); });
    std::array<std::size_t, CodeLengthSymbols> counts{};
    std::uint64_t extraBits = 0;
    for (const HeaderToken& token : header.tokens) {
        ++counts[token.symbol];
        if (token.symbol >= 16)
            extraBits += RepeatExtraBits[token.symbol - 16u];
    }
    header.bits = HeaderBitsOf(counts, extraBits, header.codeLengths, header.hclen);
    return header;
}

// The code-length codes of one header variant, counted.
struct HeaderCounts {
    std::array<std::size_t, CodeLengthSymbols> counts{};
    std::uint64_t extraBits = 0;
    bool operator==(const HeaderCounts&) const = default;
};

// Only counts the tokens, with no list, so PlanDynamic can size all eight variants cheaply.
HeaderCounts CountHeader(const std::array<std::uint8_t, LitLenSymbols + DistSymbols>& lengths,
                         std::size_t n, unsigned variant) {
    HeaderCounts made;
    ForEachRunToken(lengths.data(), n, variant, [&made](const HeaderToken& token) {
        ++made.counts[token.symbol];
        if (token.symbol >= 16)
            made.extraBits += RepeatExtraBits[token.symbol - 16u];
    });
    return made;
}

// The bits of MakeHeader(plan, variant), without keeping its codes.
std::uint64_t HeaderBits(const HeaderCounts& header) {
    std::array<std::uint8_t, CodeLengthSymbols> codeLengths{};
    unsigned hclen = 0;
    return HeaderBitsOf(header.counts, header.extraBits, codeLengths, hclen);
}

// Canonical code words, bit-reversed for writing least significant first.
template <std::size_t N>
std::array<std::uint16_t, N> CodeWords(const std::array<std::uint8_t, N>& lengths) {
    std::array<unsigned, MaxCodeBits + 2> perLength{};
    for (const std::uint8_t length : lengths)
        ++perLength[length];
    // Length 0 marks an unused symbol; clearing its count keeps those symbols from shifting the
    // first codes.
    perLength[0] = 0;
    std::array<unsigned, MaxCodeBits + 2> next{};
    unsigned code = 0;
    for (unsigned length = 1; length <= MaxCodeBits; ++length) {
        // Each length's first word follows the last of the length before, shifted one bit: lengths
        // {2,1,3,3} give first words 0, 2 and 6 for lengths 1, 2 and 3.
        code = (code + perLength[length - 1]) << 1;
        next[length] = code;
    }
    std::array<std::uint16_t, N> words{};
    for (std::size_t s = 0; s < N; ++s) {
        const unsigned length = lengths[s];
        if (length == 0)
            continue;
        // Symbols of one length take consecutive words in symbol order, as the canonical code
        // requires.
        unsigned word = next[length]++;
        // Huffman words are sent most significant bit first while BitWriter puts the lowest bit
        // first, so the word is reversed: 110 is written as 011.
        unsigned reversed = 0;
        for (unsigned i = 0; i < length; ++i, word >>= 1)
            reversed = (reversed << 1) | (word & 1);
        words[s] = static_cast<std::uint16_t>(reversed);
    }
    return words;
}

// Writes every symbol and then the end-of-block code; with a fixed plan no header precedes it.
void WriteSymbols(const BlockPlan& plan, std::span<const LzSymbol> symbols, BitWriter& out) {
    const SymbolTables& tables = Tables();
    const auto litlenWords = CodeWords(plan.litlenLengths);
    const auto distWords = CodeWords(plan.distLengths);
    for (const LzSymbol& symbol : symbols) {
        // A length of 0 marks a literal whose value is the byte; otherwise value is the match
        // distance.
        if (symbol.length == 0) {
            out.Put(litlenWords[symbol.value], plan.litlenLengths[symbol.value]);
            continue;
        }
        // Match code 257 + l is sent, then the length's offset from its base in that code's extra
        // bits, then the same for the distance.
        const std::uint8_t l = tables.lengthCode[symbol.length];
        const std::uint8_t d = tables.distCode[symbol.value];
        out.Put(litlenWords[257u + l], plan.litlenLengths[257u + l]);
        out.Put(symbol.length - LengthBase[l], LengthExtra[l]);
        out.Put(distWords[d], plan.distLengths[d]);
        out.Put(symbol.value - DistBase[d], DistExtra[d]);
    }
    out.Put(litlenWords[EndOfBlock], plan.litlenLengths[EndOfBlock]);
}

// Makes counts that differ little into runs of one value, and leaves runs
// that the header's repeat codes already take (5 zeros, 7 equal counts) as
// they are: the code built from the result costs a few data bits more and
// its lengths repeat, so the header shrinks by more on small blocks.
template <std::size_t N> void EvenOutForRuns(std::array<std::size_t, N>& counts, int size) {
    // Trailing zero counts are dropped from the work, so the listed lengths still end where they
    // did.
    auto n = static_cast<std::size_t>(size);
    while (n > 0 && counts[n - 1] == 0)
        --n;
    if (n == 0)
        return;
    // Marks runs of equal counts, 5 or more zeros or 7 or more equal non-zero counts; a marked
    // element always ends the stretch being gathered.
    std::array<bool, N> keep{};
    for (std::size_t i = 0, runStart = 0; i <= n; ++i) {
        if (i < n && counts[i] == counts[runStart])
            continue;
        const std::size_t run = i - runStart;
        if ((counts[runStart] == 0 && run >= 5) || (counts[runStart] != 0 && run >= 7))
            std::fill(keep.begin() + static_cast<std::ptrdiff_t>(runStart),
                      keep.begin() + static_cast<std::ptrdiff_t>(i), true);
        runStart = i;
    }
    // The rounded mean of the four counts from `i`, or the count at `i` near the end: 10, 11, 9,
    // 10 give (40 + 2) / 4 = 10.
    auto average4 = [&](std::size_t i) {
        if (i + 3 < n)
            return (counts[i] + counts[i + 1] + counts[i + 2] + counts[i + 3] + 2) / 4;
        return i < n ? counts[i] : 0;
    };
    std::size_t stride = 0;
    std::size_t sum = 0;
    std::size_t limit = average4(0);
    for (std::size_t i = 0; i <= n; ++i) {
        // A stretch grows while each count lies within 3 of the mean it started with.
        const bool far = i < n && (counts[i] > limit ? counts[i] - limit : limit - counts[i]) >= 4;
        if (i == n || keep[i] || far) {
            // Only stretches of 4 or more, or 3 zeros, are worth flattening; shorter ones keep
            // their counts.
            if (stride >= 4 || (stride >= 3 && sum == 0)) {
                // A stretch with any use gets at least 1, so no used symbol loses its code word:
                // 10, 11, 9, 10 followed by 30 become four 10s.
                std::size_t value =
                    sum == 0 ? 0 : std::max<std::size_t>(1, (sum + stride / 2) / stride);
                std::fill(counts.begin() + static_cast<std::ptrdiff_t>(i - stride),
                          counts.begin() + static_cast<std::ptrdiff_t>(i), value);
            }
            stride = 0;
            sum = 0;
            limit = average4(i);
        }
        ++stride;
        if (i < n)
            sum += counts[i];
    }
}

// A dynamic block whose code is built from `shape` and which codes `counts`.
BlockPlan PlanDynamic(const SymbolCounts& counts, const SymbolCounts& shape) {
    BlockPlan dynamic;
    dynamic.kind = BlockKind::Dynamic;
    // The code's shape may come from evened counts, but its cost is always measured on the real
    // ones.
    OptimalLengths(shape.litlen, 286, MaxCodeBits, dynamic.litlenLengths);
    OptimalLengths(shape.dist, 30, MaxCodeBits, dynamic.distLengths);
    const std::uint64_t data = counts.extraBits + DataBits(counts.litlen, dynamic.litlenLengths) +
                               DataBits(counts.dist, dynamic.distLengths);
    std::uint64_t bestHeader = ~std::uint64_t{0};
    std::array<std::uint8_t, LitLenSymbols + DistSymbols> lengths{};
    unsigned hlit = 0;
    unsigned hdist = 0;
    const std::size_t n = ListedLengths(dynamic, hlit, hdist, lengths);
    // Variants whose repeat codes find nothing to shorten count the same
    // codes as one before them: those are sized once.
    std::array<HeaderCounts, 8> counted{};
    std::array<std::uint64_t, 8> sized{};
    for (unsigned variant = 0; variant < 8; ++variant) {
        counted[variant] = CountHeader(lengths, n, variant);
        // An earlier variant with equal counts has the same size, so its result is reused instead
        // of building another code.
        unsigned same = 0;
        while (same < variant && !(counted[same] == counted[variant]))
            ++same;
        sized[variant] = same < variant ? sized[same] : HeaderBits(counted[variant]);
        const std::uint64_t bits = sized[variant];
        // Strict less-than keeps the lowest variant among those of equal size.
        if (bits < bestHeader) {
            bestHeader = bits;
            dynamic.headerVariant = static_cast<std::uint8_t>(variant);
        }
    }
    // The 3 are the block's final bit and two type bits.
    dynamic.bits = 3 + bestHeader + data;
    return dynamic;
}

} // namespace

// Element-wise sums, so counts of neighbouring stretches can be merged without counting their
// symbols again.
void SymbolCounts::Add(const SymbolCounts& other) {
    for (std::size_t s = 0; s < litlen.size(); ++s)
        litlen[s] += other.litlen[s];
    for (std::size_t s = 0; s < dist.size(); ++s)
        dist[s] += other.dist[s];
    extraBits += other.extraBits;
}

// Does not count the end-of-block code; PlanCounts adds it.
SymbolCounts CountSymbols(std::span<const LzSymbol> symbols) {
    const SymbolTables& tables = Tables();
    SymbolCounts counts;
    for (const LzSymbol& symbol : symbols) {
        if (symbol.length == 0) {
            ++counts.litlen[symbol.value];
            continue;
        }
        const std::uint8_t l = tables.lengthCode[symbol.length];
        const std::uint8_t d = tables.distCode[symbol.value];
        ++counts.litlen[257u + l];
        ++counts.dist[d];
        counts.extraBits += LengthExtra[l] + DistExtra[d];
    }
    return counts;
}

BlockPlan PlanBlock(std::span<const LzSymbol> symbols) {
    return PlanCounts(CountSymbols(symbols));
}

BlockPlan PlanCounts(const SymbolCounts& symbolCounts) {
    SymbolCounts counts = symbolCounts;
    // The end-of-block code occurs exactly once per block and must have a word.
    counts.litlen[EndOfBlock] = 1;
    BlockPlan fixed;
    fixed.kind = BlockKind::Fixed;
    for (int s = 0; s < LitLenSymbols; ++s)
        fixed.litlenLengths[static_cast<std::size_t>(s)] =
            static_cast<std::uint8_t>(FixedLitLenLength(s));
    fixed.distLengths.fill(FixedDistLength);
    // A fixed block has no header, only its 3 header bits before the data.
    fixed.bits = 3 + counts.extraBits + DataBits(counts.litlen, fixed.litlenLengths) +
                 DataBits(counts.dist, fixed.distLengths);

    // The optimal code for the counts, and one for counts evened out into
    // runs, whose lengths the header lists in fewer bits.
    SymbolCounts evened = counts;
    EvenOutForRuns(evened.litlen, 286);
    EvenOutForRuns(evened.dist, 30);
    const BlockPlan dynamic = PlanDynamic(counts, counts);
    const BlockPlan evenedDynamic = PlanDynamic(counts, evened);
    // Ties go to the unevened code and then, below, to the fixed code.
    const BlockPlan& best = evenedDynamic.bits < dynamic.bits ? evenedDynamic : dynamic;
    return best.bits < fixed.bits ? best : fixed;
}

void WriteBlock(const BlockPlan& plan, std::span<const LzSymbol> symbols, bool final,
                BitWriter& out) {
    out.Put(final ? 1 : 0, 1);
    // The kind's value is written as the two block-type bits.
    out.Put(static_cast<std::uint32_t>(plan.kind), 2);
    if (plan.kind == BlockKind::Dynamic) {
        // Rebuilt from the plan's lengths and chosen variant rather than stored in the plan.
        const Header header = MakeHeader(plan, plan.headerVariant);
        out.Put(header.hlit - 257, 5);
        out.Put(header.hdist - 1, 5);
        out.Put(header.hclen - 4, 4);
        // Each listed code-length length takes 3 bits, in CodeLengthOrder.
        for (unsigned i = 0; i < header.hclen; ++i)
            out.Put(header.codeLengths[CodeLengthOrder[i]], 3);
        const auto words = CodeWords(header.codeLengths);
        for (const HeaderToken& token : header.tokens) {
            out.Put(words[token.symbol], header.codeLengths[token.symbol]);
            if (token.symbol >= 16)
                out.Put(token.extra, RepeatExtraBits[token.symbol - 16u]);
        }
    }
    WriteSymbols(plan, symbols, out);
}

// `position` is the bit offset the block starts at, which sets the padding: at 6, ten bytes take 3
// + 7 + 32 + 80 = 122 bits. Even zero bytes cost one empty block.
std::uint64_t StoredBits(std::size_t length, std::uint64_t position) {
    std::uint64_t bits = 0;
    do {
        const std::size_t part = std::min<std::size_t>(length, MaxStoredLength);
        // The bit offset just after this part's 3 header bits, from which the padding to a byte
        // boundary is counted.
        const std::uint64_t header = position + bits + 3;
        bits += 3 + ((8 - (header & 7)) & 7) + 32 + std::uint64_t{part} * 8;
        length -= part;
    } while (length > 0);
    return bits;
}

void WriteStoredBlocks(std::string_view bytes, bool final, BitWriter& out) {
    // The do-while writes one empty block for empty input, so the final bit still appears.
    do {
        const std::size_t part = std::min<std::size_t>(bytes.size(), MaxStoredLength);
        // Only the last part may carry the final bit; earlier parts of a long run leave it clear.
        const bool last = part == bytes.size();
        out.Put(final && last ? 1 : 0, 1);
        out.Put(0, 2);
        out.AlignToByte();
        out.Put(static_cast<std::uint32_t>(part), 16);
        // NLEN is LEN's one's complement, which decoders check against LEN.
        out.Put(static_cast<std::uint32_t>(part) ^ 0xffffu, 16);
        out.PutBytes(bytes.substr(0, part));
        bytes.remove_prefix(part);
    } while (!bytes.empty());
}

} // namespace tarvex
