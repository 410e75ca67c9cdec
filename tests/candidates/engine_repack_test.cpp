// The built-in libdeflate, Zopfli and optimal-parser candidates.
#include "candidates/engine_repack.h"
#include "candidates/packer_stage.h"
#include "deflate/stream_check.h"
#include "deflate/zopfli_pieces.h"
#include "support/test_support.h"
#include "zip/assemble_archive.h"
#include "zip/extract_archive.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <zlib.h>
#include <zopfli/zopfli.h>

namespace tarvex {
namespace {

using test::Quote;
using test::Shell;

class EngineRepackTest : public testing::TestWithParam<EngineKind> {};

TEST_P(EngineRepackTest, CandidateReadsBackInEveryTool) {
    test::TempFolder work;
    const std::string tree = work / "tree";
    Shell("mkdir -p " + Quote(tree + "/d/empty") + " && seq 1 5000 > " + Quote(tree + "/d/n.txt") +
          " && head -c 50000 /dev/urandom > " + Quote(tree + "/random") + " && printf ab > " +
          Quote(tree + "/tiny") + " && : > " + Quote(tree + "/zero") + " && seq 1 400000 > " +
          Quote(tree + "/big.txt") + " && seq 1 220000 > " + Quote(tree + "/d/pieces.txt") +
          " && head -c 300000 /dev/urandom >> " + Quote(tree + "/d/pieces.txt"));
    AppSettings settings;
    settings.zopfliIterations = 2;
    settings.zopfliMaxSize = 1'800'000; // big.txt is over it, pieces.txt is split
    settings.optimalIterations = 2;
    settings.optimalMaxSize = 1'800'000;
    settings.engineThreads = 2;
    PackerProcessSlot slot;
    EntryList entries;
    const std::string candidate = work / "c.zip";
    ASSERT_TRUE(
        RepackWithEngineStage(settings, GetParam(), candidate, tree, entries, slot).Built());
    EXPECT_EQ(entries.size(), 8u);
    for (const EntryHeader& entry : entries) {
        if (entry.name == "random" || entry.name == "tiny" || entry.name == "zero") {
            EXPECT_EQ(entry.method, MethodStored) << entry.name;
        } else if (!entry.IsDirectory()) {
            EXPECT_EQ(entry.method, MethodDeflate) << entry.name;
        }
    }
    EXPECT_TRUE(TestArchive(candidate));
    const std::string out = work / "out";
    test::ExpectEveryToolReadsBack(candidate, tree, out);

    // Smaller than zlib level 9 on text.
    EntryList internal;
    ASSERT_TRUE(RepackInternal(settings, work / "int.zip", tree, internal, slot).Built());
    auto sizeOf = [](const EntryList& list, const std::string& name) {
        for (const EntryHeader& entry : list)
            if (entry.name == name)
                return entry.compressedSize;
        return std::uint64_t{0};
    };
    EXPECT_LT(sizeOf(entries, "d/n.txt"), sizeOf(internal, "d/n.txt"));
}

// Zopfli leaves a file to the other candidates when libdeflate's fastest
// level saves fewer than ZOPFLI-SKIP-GAIN parts in a thousand of it: noise
// with a short run of zeros saves about four.
TEST(EngineRepackTest, ZopfliSkipsFilesThatHardlyShrink) {
    test::TempFolder work;
    const std::string tree = work / "tree";
    Shell("mkdir " + Quote(tree) + " && head -c 50000 /dev/urandom > " + Quote(tree + "/packed") +
          " && head -c 200 /dev/zero >> " + Quote(tree + "/packed") + " && seq 1 5000 > " +
          Quote(tree + "/n.txt"));
    const struct {
        unsigned skipGain;
        std::uint16_t packedMethod;
    } cases[] = {{10, MethodStored}, {5, MethodStored}, {2, MethodDeflate}, {0, MethodDeflate}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skipGain);
        AppSettings settings;
        settings.zopfliIterations = 1;
        settings.zopfliSkipGain = c.skipGain;
        PackerProcessSlot slot;
        EntryList entries;
        const std::string candidate = work / ("c" + std::to_string(c.skipGain) + ".zip");
        ASSERT_TRUE(
            RepackWithEngineStage(settings, EngineKind::Zopfli, candidate, tree, entries, slot)
                .Built());
        for (const EntryHeader& entry : entries)
            EXPECT_EQ(entry.method, entry.name == "packed" ? c.packedMethod : MethodDeflate)
                << entry.name;
        EXPECT_TRUE(TestArchive(candidate));
    }
}

TEST(EngineStopTest, AStopAbandonsTheCandidate) {
    test::TempFolder work;
    Shell("mkdir " + Quote(work / "tree") + " && seq 1 5000 > " + Quote(work / "tree/n.txt"));
    const std::atomic<bool> stop{true};
    for (const EngineKind kind : {EngineKind::Zopfli, EngineKind::Optimal}) {
        EngineOptions options;
        options.kind = kind;
        options.stopRequested = &stop;
        EXPECT_FALSE(RepackWithEngine(options, work / "c.zip", work / "tree"));
    }
}

// Zopfli's master blocks, built one by one and joined, decode to the file
// whatever bit a block ends on, and are no larger than one Zopfli call.
TEST(ZopfliPiecesTest, JoinedPiecesDecodeAndMatchOneCall) {
    std::string input;
    for (std::uint64_t i = 0; input.size() < 2'300'000; ++i)
        input += std::to_string(i * 7919 % 100003) + (i % 13 == 0 ? "\n" : " ");
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    EngineOptions options;
    options.kind = EngineKind::Zopfli;
    options.zopfliIterations = 1;
    const std::string joined = EngineDeflate(options, bytes, input.size());
    ASSERT_EQ(PlanZopfliPieces(input.size()).size(), 3u);
    EXPECT_TRUE(InflatesTo(joined, bytes, input.size()));

    ZopfliOptions zopfli;
    ZopfliInitOptions(&zopfli);
    zopfli.numiterations = 1;
    zopfli.blocksplittingmax = ZopfliMaxBlocks;
    unsigned char* out = nullptr;
    std::size_t outSize = 0;
    ZopfliCompress(&zopfli, ZOPFLI_FORMAT_DEFLATE, bytes, input.size(), &out, &outSize);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
    EXPECT_LE(joined.size(), outSize);
}

std::string RawInflate(const std::string& stream, std::size_t size) {
    std::string out(size, '\0');
    z_stream inflater{};
    EXPECT_EQ(inflateInit2(&inflater, -MAX_WBITS), Z_OK);
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = reinterpret_cast<Bytef*>(out.data());
    inflater.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&inflater, Z_FINISH);
    out.resize(inflater.total_out);
    inflateEnd(&inflater);
    return status == Z_STREAM_END ? out : "(damaged)";
}

// A stored block pads to a byte boundary where it was built; shifted into a
// piece that begins inside a byte it would not decode. Text, then random
// bytes that Zopfli stores.
TEST(ZopfliPiecesTest, StoredBlocksInAShiftedPieceStillDecode) {
    // Where the first piece ends depends on the text; one of a few texts
    // ends it inside a byte.
    std::string input;
    std::vector<DeflatePiece> pieces;
    for (std::uint64_t factor = 7919; factor < 7919 + 16; ++factor) {
        input.clear();
        for (std::uint64_t i = 0; input.size() < 1'000'000; ++i)
            input += std::to_string(i * factor % 100003) + " ";
        input.resize(1'000'000);
        pieces = PlanZopfliPieces(1'400'000);
        CompressZopfliPiece(1, reinterpret_cast<const unsigned char*>(input.data()), pieces[0]);
        if (pieces[0].bits % 8 != 0)
            break;
    }
    ASSERT_NE(pieces[0].bits % 8, 0u) << "the second piece must begin inside a byte";
    std::uint64_t state = 42;
    while (input.size() < 1'400'000) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        input.push_back(static_cast<char>(state >> 56));
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    ASSERT_EQ(pieces.size(), 2u);
    CompressZopfliPiece(1, bytes, pieces[1]);
    EXPECT_NE(RawInflate(JoinDeflatePieces(pieces, false), input.size()), input);

    const std::string joined = JoinCheckedPieces(pieces, bytes, input.size());
    EXPECT_EQ(joined, JoinDeflatePieces(pieces, true));
    EXPECT_EQ(RawInflate(joined, input.size()), input);
}

// A stronger run after the first keeps the smaller of the two counts'
// results, bit for bit one of them: more iterations are never larger.
TEST(ZopfliPiecesTest, AStrongerRunKeepsTheSmallerResult) {
    bool fewerWon = false;
    for (std::uint64_t factor = 3; factor < 3 + 6; ++factor) {
        std::string input;
        for (std::uint64_t i = 0; input.size() < 40'000; ++i)
            input += std::to_string(i * factor % 997) + (i % 7 == 0 ? "\n" : " ");
        const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
        std::vector<DeflatePiece> one = PlanZopfliPieces(input.size());
        std::vector<DeflatePiece> many = one;
        std::vector<DeflatePiece> both = one;
        ASSERT_EQ(one.size(), 1u);
        CompressZopfliPiece(1, bytes, one[0]);
        CompressZopfliPiece(12, bytes, many[0]);
        const StrongerRun stronger{12, nullptr, {}};
        CompressZopfliPiece(1, bytes, both[0], {}, &stronger);
        const DeflatePiece& smaller = one[0].bits <= many[0].bits ? one[0] : many[0];
        EXPECT_EQ(both[0].bits, smaller.bits) << factor;
        EXPECT_EQ(both[0].bytes, smaller.bytes) << factor;
        EXPECT_EQ(RawInflate(JoinCheckedPieces(both, bytes, input.size()), input.size()), input);
        fewerWon = fewerWon || one[0].bits < many[0].bits;

        // A stronger run past its own limit leaves the first run's piece.
        std::vector<DeflatePiece> cut = PlanZopfliPieces(input.size());
        const StrongerRun late{12, nullptr, [] { return true; }};
        CompressZopfliPiece(1, bytes, cut[0], {}, &late);
        EXPECT_EQ(cut[0].bytes, one[0].bytes) << factor;
    }
    RecordProperty("fewer_iterations_won", fewerWon ? "yes" : "no");
}

// Pieces ending inside a byte are shifted into place.
TEST(ZopfliPiecesTest, JoinShiftsPiecesThatEndInsideAByte) {
    std::vector<DeflatePiece> pieces(3);
    pieces[0].bytes = "\x05";
    pieces[0].bits = 3; // 101
    pieces[1].bytes = std::string("\xff\x01", 2);
    pieces[1].bits = 9; // 1 1111 1111
    pieces[2].bytes = std::string("\x00", 1);
    pieces[2].bits = 1; // 0
    EXPECT_EQ(JoinDeflatePieces(pieces, false), std::string("\xfd\x0f", 2));
    // Aligned: after 101, three zero bits (an empty stored block), padding,
    // LEN 0000 and NLEN ffff, then the rest from a byte boundary.
    EXPECT_EQ(JoinDeflatePieces(pieces, true),
              std::string("\x05\x00\x00\xff\xff\xff\x01\x00\x00\xff\xff\x00", 12));
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineRepackTest,
                         testing::Values(EngineKind::Libdeflate, EngineKind::Zopfli,
                                         EngineKind::Optimal),
                         [](const auto& row) {
                             return row.param == EngineKind::Zopfli    ? "Zopfli"
                                    : row.param == EngineKind::Optimal ? "Optimal"
                                                                        : "Libdeflate";
                         });

} // namespace
} // namespace tarvex
