// Block parsing, re-coding, block chains and our Zopfli block search over
// streams of every block kind: each stream built here must decode to its
// file in zlib, libdeflate and Python's zlib.
#include "deflate/bit_writer.h"
#include "deflate/block_chain.h"
#include "deflate/block_encoder.h"
#include "deflate/block_size_estimate.h"
#include "deflate/deflate_blocks.h"
#include "deflate/stream_check.h"
#include "deflate/zopfli_blocks.h"
#include "deflate/zopfli_pieces.h"
#include "support/test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <set>
#include <zlib.h>
// Zopfli's store and code-length headers have no C++ guard of their own.
extern "C" {
#include <zopfli/katajainen.h>
#include <zopfli/lz77.h>
}
#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>

namespace tarvex {
namespace {

std::string Text(std::size_t size) {
    std::string text;
    for (std::uint64_t i = 0; text.size() < size; ++i)
        text += std::to_string(i * 7919 % 10007) + (i % 11 == 0 ? "\n" : " ");
    text.resize(size);
    return text;
}

std::string Noise(std::size_t size, std::uint32_t seed) {
    std::string noise(size, '\0');
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return noise;
}

// One zlib stream of `data`: each part [offset, next) with its own level and
// strategy, the block closed at every part's end with Z_BLOCK (which leaves
// the stream inside a byte).
struct Part {
    std::size_t end;
    int level;
    int strategy;
};

std::string ZlibStream(const std::string& data, const std::vector<Part>& parts) {
    z_stream deflater{};
    deflateInit2(&deflater, parts.front().level, Z_DEFLATED, -MAX_WBITS, 8, parts.front().strategy);
    std::string out(data.size() * 2 + 1024, '\0');
    deflater.next_out = reinterpret_cast<Bytef*>(out.data());
    deflater.avail_out = static_cast<uInt>(out.size());
    std::size_t start = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (p > 0)
            deflateParams(&deflater, parts[p].level, parts[p].strategy);
        deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()) + start);
        deflater.avail_in = static_cast<uInt>(parts[p].end - start);
        const bool last = p + 1 == parts.size();
        int status = Z_OK;
        do
            status = ::deflate(&deflater, last ? Z_FINISH : Z_BLOCK);
        while (status == Z_OK && last);
        start = parts[p].end;
    }
    out.resize(deflater.total_out);
    deflateEnd(&deflater);
    return out;
}

std::string LibdeflateStream(const std::string& data, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(compressor, data.size()), '\0');
    out.resize(
        libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

struct StreamCase {
    const char* name;
    std::string data;
    std::string stream;
    std::set<BlockKind> kinds; // block kinds the stream must hold
    bool midByte = false;      // a block before the last must end inside a byte
};

std::vector<StreamCase> Cases() {
    const std::string text = Text(200'000);
    const std::string mixed = Text(40'000) + Noise(30'000, 7) + Text(50'000);
    const std::size_t a = 40'000;
    const std::size_t b = 70'000;
    return {
        {"stored",
         text.substr(0, 150'000),
         ZlibStream(text.substr(0, 150'000), {{150'000, 0, Z_DEFAULT_STRATEGY}}),
         {BlockKind::Stored}},
        {"fixed", text, ZlibStream(text, {{text.size(), 9, Z_FIXED}}), {BlockKind::Fixed}},
        {"dynamic",
         text,
         ZlibStream(text, {{text.size(), 9, Z_DEFAULT_STRATEGY}}),
         {BlockKind::Dynamic}},
        {"all kinds, ending mid-byte",
         mixed,
         ZlibStream(
             mixed,
             {{a, 9, Z_FIXED}, {b, 0, Z_DEFAULT_STRATEGY}, {mixed.size(), 6, Z_DEFAULT_STRATEGY}}),
         {BlockKind::Stored, BlockKind::Fixed, BlockKind::Dynamic},
         true},
        {"short flushes",
         text.substr(0, 3000),
         ZlibStream(text.substr(0, 3000), {{1, 9, Z_FIXED},
                                           {2, 9, Z_DEFAULT_STRATEGY},
                                           {700, 1, Z_HUFFMAN_ONLY},
                                           {701, 0, Z_DEFAULT_STRATEGY},
                                           {3000, 9, Z_RLE}}),
         {BlockKind::Stored, BlockKind::Fixed},
         true},
        {"libdeflate", mixed, LibdeflateStream(mixed, 12), {BlockKind::Dynamic}},
        {"one byte", "x", ZlibStream("x", {{1, 9, Z_DEFAULT_STRATEGY}}), {BlockKind::Fixed}},
    };
}

// Python's zlib decodes each stream NAME.deflate in `folder` to NAME.data.
void ExpectPythonDecodes(const test::TempFolder& folder) {
    const std::string script =
        "import sys, zlib, pathlib\n"
        "bad = 0\n"
        "for s in sorted(pathlib.Path(sys.argv[1]).glob('*.deflate')):\n"
        "    d = zlib.decompressobj(-15)\n"
        "    out = d.decompress(s.read_bytes()) + d.flush()\n"
        "    if not d.eof or d.unused_data or out != s.with_suffix('.data').read_bytes():\n"
        "        print('differs:', s.name); bad += 1\n"
        "sys.exit(1 if bad else 0)\n";
    test::WriteFile(folder / "check.py", script);
    EXPECT_EQ(test::Shell("python3 " + test::Quote(folder / "check.py") + " " +
                          test::Quote(folder.Path())),
              0);
}

bool Decodes(const std::string& stream, const std::string& data) {
    return InflatesTo(stream, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

// What Zopfli's own coder would take for these symbols, found at `offset`
// of `data`, as a fixed or dynamic block.
double ZopfliBlockBits(const std::string& data, std::span<const LzSymbol> symbols,
                       std::size_t offset) {
    ZopfliLZ77Store store;
    ZopfliInitLZ77Store(reinterpret_cast<const unsigned char*>(data.data()), &store);
    for (const LzSymbol& symbol : symbols) {
        ZopfliStoreLitLenDist(symbol.length == 0 ? symbol.value : symbol.length,
                              symbol.length == 0 ? 0 : symbol.value, offset, &store);
        offset += symbol.length == 0 ? 1 : symbol.length;
    }
    const double bits = std::min(ZopfliCalculateBlockSize(&store, 0, store.size, 1),
                                 ZopfliCalculateBlockSize(&store, 0, store.size, 2));
    ZopfliCleanLZ77Store(&store);
    return bits;
}

TEST(DeflateBlocksTest, RecordsEveryBlockOfEveryKind) {
    for (const StreamCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Decodes(c.stream, c.data));
        const auto parsed = ParseDeflate(c.stream, c.data.size());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->output, c.data);
        EXPECT_EQ((parsed->bits + 7) / 8, c.stream.size());
        std::set<BlockKind> kinds;
        bool midByte = false;
        std::uint64_t bit = 0;
        std::size_t offset = 0;
        std::size_t symbol = 0;
        for (const BlockRecord& block : parsed->blocks) {
            kinds.insert(block.kind);
            EXPECT_EQ(block.bitStart, bit);
            EXPECT_EQ(block.outStart, offset);
            EXPECT_EQ(block.symbolStart, symbol);
            EXPECT_EQ(block.final, &block == &parsed->blocks.back());
            midByte = midByte || (!block.final && block.bitEnd % 8 != 0);
            bit = block.bitEnd;
            offset = block.outEnd;
            symbol = block.symbolEnd;
        }
        EXPECT_EQ(bit, parsed->bits);
        EXPECT_EQ(offset, c.data.size());
        for (const BlockKind kind : c.kinds)
            EXPECT_TRUE(kinds.count(kind)) << static_cast<int>(kind);
        if (c.midByte) {
            EXPECT_TRUE(midByte);
        }
    }
}

TEST(DeflateBlocksTest, RefusesDamagedAndOverlongStreams) {
    const StreamCase c = Cases()[3];
    EXPECT_FALSE(ParseDeflate(c.stream, c.data.size() - 1)); // more output than allowed
    for (std::size_t cut = 0; cut < c.stream.size(); cut += 97)
        EXPECT_FALSE(ParseDeflate(std::string_view(c.stream).substr(0, cut), c.data.size()));
    EXPECT_FALSE(ParseDeflate(std::string("\x07", 1), 10));                 // block type 3
    EXPECT_FALSE(ParseDeflate(std::string("\x01\x05\x00\xfa\xff", 5), 10)); // LEN != ~NLEN
    // A match reaching before the start: fixed block, length 3, distance 1.
    BitWriter before;
    before.Put(1, 1);
    before.Put(1, 2);
    before.Put(0b0000001, 7); // symbol 257, code 0000001 written most significant first
    EXPECT_FALSE(ParseDeflate(before.Take(), 10));
}

// Every block written again with a new code (used or not), and stored
// blocks moved to another bit position.
TEST(BlockEncoderTest, RecodedStreamsDecode) {
    test::TempFolder folder;
    int written = 0;
    for (const StreamCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto parsed = ParseDeflate(c.stream, c.data.size());
        ASSERT_TRUE(parsed);
        BitWriter out;
        out.Put(0b010, 3); // an empty fixed block first: everything after moves by 10 bits
        out.Put(0, 7);
        for (const BlockRecord& block : parsed->blocks) {
            if (block.kind == BlockKind::Stored) {
                WriteStoredBlocks(
                    std::string_view(c.data).substr(block.outStart, block.outEnd - block.outStart),
                    block.final, out);
                continue;
            }
            const std::span<const LzSymbol> symbols(parsed->symbols.data() + block.symbolStart,
                                                    block.symbolEnd - block.symbolStart);
            const BlockPlan plan = PlanBlock(symbols);
            const std::uint64_t before = out.Bits();
            WriteBlock(plan, symbols, block.final, out);
            EXPECT_EQ(out.Bits() - before, plan.bits);
            // Zopfli's coder makes the same choices, bar a few bits here and there.
            EXPECT_LE(plan.bits, ZopfliBlockBits(c.data, symbols, block.outStart) * 1.001 + 8);
        }
        const std::string stream = out.Take();
        EXPECT_TRUE(Decodes(stream, c.data));
        const std::string name = folder / ("recoded-" + std::to_string(written++));
        test::WriteFile(name + ".deflate", stream);
        test::WriteFile(name + ".data", c.data);
    }
    ExpectPythonDecodes(folder);
}

// Code lengths without a limit: a complete code (Kraft sum exactly one)
// that codes the counts in as few bits as Zopfli's optimal code does where
// Deflate's 15-bit limit does not bind.
TEST(BlockSizeEstimateTest, HuffmanLengthsAreOptimal) {
    std::vector<std::vector<std::size_t>> table = {
        {5},
        {0, 3, 0, 9},
        {1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144},
    };
    std::vector<std::size_t> skewed(288);
    std::uint32_t seed = 1;
    for (std::size_t& count : skewed) {
        seed = seed * 1103515245u + 12345u;
        count = (seed >> 16) % 7 == 0 ? 0 : (seed >> 16) % (1u << (seed % 13));
    }
    table.push_back(skewed);
    for (const std::vector<std::size_t>& counts : table) {
        std::vector<std::uint8_t> lengths(counts.size());
        const int longest = HuffmanLengths(counts, lengths);
        std::vector<unsigned> zopfli(counts.size());
        ZopfliLengthLimitedCodeLengths(counts.data(), static_cast<int>(counts.size()), 15,
                                       zopfli.data());
        double kraft = 0;
        std::uint64_t bits = 0;
        std::uint64_t zopfliBits = 0;
        int used = 0;
        for (std::size_t s = 0; s < counts.size(); ++s) {
            EXPECT_EQ(lengths[s] == 0, counts[s] == 0);
            EXPECT_LE(lengths[s], longest);
            if (lengths[s] != 0) {
                kraft += std::ldexp(1.0, -lengths[s]);
                ++used;
            }
            bits += counts[s] * lengths[s];
            zopfliBits += counts[s] * zopfli[s];
        }
        EXPECT_DOUBLE_EQ(kraft, used == 1 ? 0.5 : 1.0);
        if (used > 1 && longest <= 15) {
            EXPECT_EQ(bits, zopfliBits);
        }
    }
}

// The estimate that ranks block boundaries stays close to the size the
// block coder really reaches, on every block of the table's streams.
TEST(BlockSizeEstimateTest, EstimateIsCloseToTheCodedSize) {
    for (const StreamCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto parsed = ParseDeflate(c.stream, c.data.size());
        ASSERT_TRUE(parsed);
        for (const BlockRecord& block : parsed->blocks) {
            if (block.kind == BlockKind::Stored)
                continue;
            const SymbolCounts counts = CountSymbols(std::span<const LzSymbol>(
                parsed->symbols.data() + block.symbolStart, block.symbolEnd - block.symbolStart));
            std::array<std::size_t, deflate::LitLenSymbols> litlen = counts.litlen;
            litlen[deflate::EndOfBlock] = 1;
            const double estimate =
                EstimateBlockBits(litlen, counts.dist, static_cast<double>(counts.extraBits));
            const auto exact = static_cast<double>(PlanCounts(counts).bits);
            EXPECT_NEAR(estimate, exact, exact * 0.02 + 64);
        }
    }
}

// Two streams that split the file at the same offsets, each good on the
// part where the other stores: the chain takes the better part of each.
TEST(BlockChainTest, TakesTheCheaperBlockOfEachStretch) {
    test::TempFolder folder;
    const std::string data = Text(30'000) + Noise(20'000, 3) + Text(30'000) + Text(25'000);
    const std::size_t cuts[] = {30'000, 50'000, 80'000, data.size()};
    const std::string first = ZlibStream(data, {{cuts[0], 9, Z_DEFAULT_STRATEGY},
                                                {cuts[1], 0, Z_DEFAULT_STRATEGY},
                                                {cuts[2], 0, Z_DEFAULT_STRATEGY},
                                                {cuts[3], 9, Z_FIXED}});
    const std::string second = ZlibStream(data, {{cuts[0], 0, Z_DEFAULT_STRATEGY},
                                                 {cuts[1], 0, Z_DEFAULT_STRATEGY},
                                                 {cuts[2], 9, Z_DEFAULT_STRATEGY},
                                                 {cuts[3], 0, Z_DEFAULT_STRATEGY}});
    const auto parsedFirst = ParseDeflate(first, data.size());
    const auto parsedSecond = ParseDeflate(second, data.size());
    ASSERT_TRUE(parsedFirst && parsedSecond);
    const std::vector<ChainSource> sources{{first, &*parsedFirst}, {second, &*parsedSecond}};
    ChainSummary summary;
    const std::string chain = BuildBlockChain(sources, data, &summary);
    EXPECT_TRUE(Decodes(chain, data));
    EXPECT_EQ(summary.sourcesUsed, 2u);
    EXPECT_LT(chain.size(), first.size());
    EXPECT_LT(chain.size(), second.size());

    // A third stream in fixed blocks of its own length: its symbols are cut
    // where the others' blocks end, and the pieces written with new codes.
    const std::string third = ZlibStream(data, {{cuts[3], 9, Z_FIXED}});
    const auto parsedThird = ParseDeflate(third, data.size());
    ASSERT_TRUE(parsedThird);
    const std::vector<ChainSource> three{{third, &*parsedThird}, {second, &*parsedSecond}};
    ChainSummary cutSummary;
    const std::string cut = BuildBlockChain(three, data, &cutSummary);
    EXPECT_TRUE(Decodes(cut, data));
    EXPECT_GT(cutSummary.recodedBlocks, 0u);
    EXPECT_LT(cut.size(), third.size());
    test::WriteFile(folder / "cut.deflate", cut);
    test::WriteFile(folder / "cut.data", data);

    // Each source alone: never longer than the source.
    int written = 0;
    for (const StreamCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto parsed = ParseDeflate(c.stream, c.data.size());
        ASSERT_TRUE(parsed);
        const std::vector<ChainSource> one{{c.stream, &*parsed}};
        const std::string alone = BuildBlockChain(one, c.data);
        EXPECT_TRUE(Decodes(alone, c.data));
        EXPECT_LE(alone.size(), c.stream.size() + 1); // a moved stored block may pad once more
        const std::string name = folder / ("chain-" + std::to_string(written++));
        test::WriteFile(name + ".deflate", alone);
        test::WriteFile(name + ".data", c.data);
    }
    test::WriteFile(folder / "mixed.deflate", chain);
    test::WriteFile(folder / "mixed.data", data);
    ExpectPythonDecodes(folder);
}

// Our block search over Zopfli's parsing, on the table's files and on
// ranges that see earlier bytes as history: every stream decodes, and none
// is more than a few bytes longer than the one Zopfli writes on its own
// (on most files it is shorter).
TEST(ZopfliBlocksTest, EncodedRangesDecodeAndMatchZopfli) {
    test::TempFolder folder;
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const StreamCase& c : Cases())
        inputs.emplace_back(c.name, c.data);
    inputs.emplace_back("noise", Noise(20'000, 11));
    inputs.emplace_back("zeros", std::string(70'000, '\0'));
    inputs.emplace_back("empty", "");
    int written = 0;
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
        const EncodedRange whole = EncodeZopfliRange(2, 50, bytes, 0, data.size(), true);
        EXPECT_EQ((whole.bits + 7) / 8, whole.bytes.size());
        EXPECT_TRUE(Decodes(whole.bytes, data));

        ZopfliOptions options;
        ZopfliInitOptions(&options);
        options.numiterations = 2;
        options.blocksplittingmax = 50;
        unsigned char bitPointer = 0;
        unsigned char* out = nullptr;
        std::size_t outSize = 0;
        ZopfliDeflate(&options, 2, 1, bytes, data.size(), &bitPointer, &out, &outSize);
        std::free(out);
        EXPECT_LE(whole.bytes.size(), outSize + outSize / 200 + 2);

        // Later pieces on their own, matching into the bytes before them
        // (halves; and a one-byte piece inside the file and at its end):
        // joined in order, they decode to the file.
        std::vector<std::vector<std::size_t>> cutLists{{data.size() / 2}};
        if (data.size() >= 4)
            cutLists.push_back({data.size() / 3, data.size() / 3 + 1, data.size() - 1});
        for (const std::vector<std::size_t>& cuts : cutLists) {
            std::vector<DeflatePiece> pieces(cuts.size() + 1);
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                DeflatePiece& piece = pieces[k];
                piece.start = k == 0 ? 0 : cuts[k - 1];
                piece.end = k == cuts.size() ? data.size() : cuts[k];
                piece.final = k == cuts.size();
                EncodedRange range =
                    EncodeZopfliRange(2, 50, bytes, piece.start, piece.end, piece.final);
                piece.bytes = std::move(range.bytes);
                piece.bits = range.bits;
            }
            const std::string joined = JoinCheckedPieces(pieces, bytes, data.size());
            EXPECT_TRUE(data.empty() || Decodes(joined, data)) << cuts.size() + 1 << " pieces";
        }
        const std::string file = folder / ("zopfli-" + std::to_string(written++));
        test::WriteFile(file + ".deflate", whole.bytes);
        test::WriteFile(file + ".data", data);
    }
    ExpectPythonDecodes(folder);
}

} // namespace
} // namespace tarvex

namespace tarvex {
namespace {

// A stop is seen between Zopfli's blocks: the range ends empty after the
// block at hand, long before the others are parsed; without one the same
// call encodes every block.
TEST(ZopfliBlocksTest, AStopEndsTheRangeBetweenBlocks) {
    std::string data;
    for (int i = 0; data.size() < 300'000; ++i)
        data += std::to_string(i * 7919 % 100'003) + (i % 13 == 0 ? "\n" : " ");
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    int asked = 0;
    const EncodedRange whole = EncodeZopfliRange(1, 50, bytes, 0, data.size(), true, [&asked] {
        ++asked;
        return false;
    });
    EXPECT_TRUE(Decodes(whole.bytes, data));
    ASSERT_GT(asked, 2); // once a block, at least
    int askedUntilStop = 0;
    const EncodedRange stopped = EncodeZopfliRange(
        1, 50, bytes, 0, data.size(), true, [&askedUntilStop] { return ++askedUntilStop > 1; });
    EXPECT_TRUE(stopped.bytes.empty());
    EXPECT_EQ(stopped.bits, 0u);
    EXPECT_LE(askedUntilStop, 3); // the two blocks' asks and the range's look after them
}

} // namespace
} // namespace tarvex
