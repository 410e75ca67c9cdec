// Our own optimal encoder: its matches are the nearest of every length, and
// every stream it writes decodes, in zlib and in libdeflate each on its own,
// to exactly its input, no larger than zlib's best level makes it.
#include "deflate/match_finder.h"
#include "deflate/optimal_deflate.h"
#include "deflate/stream_check.h"
#include "deflate/zopfli_pieces.h"
#include "support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <memory>
#include <zlib.h>

namespace tarvex {
namespace {

std::string Noise(std::size_t size, std::uint32_t seed) {
    std::string noise(size, '\0');
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return noise;
}

std::string Text(std::size_t size) {
    static const char* const words[] = {"the ",  "archive ", "holds ", "entries ", "of ",
                                        "many ", "kinds, ",  "each ",  "packed ",  "again.\n"};
    std::string text;
    std::uint32_t seed = 7;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        text += words[(seed >> 16) % 10];
    }
    text.resize(size);
    return text;
}

// Records of small numbers with a few wide fields, as in code and tables.
std::string Binary(std::size_t size) {
    std::string bytes;
    std::uint32_t seed = 99;
    for (std::uint32_t i = 0; bytes.size() < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t words[4] = {i * 4, 0x00401000u + (seed >> 20) * 16, (seed >> 8) & 0xff,
                                        i % 7 == 0 ? seed : 0u};
        bytes.append(reinterpret_cast<const char*>(words), sizeof words);
    }
    bytes.resize(size);
    return bytes;
}

// Runs of one byte 258 long and one shorter or longer, among noise.
std::string Runs() {
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        bytes += Noise(37, static_cast<std::uint32_t>(i));
        bytes += std::string(258 + (i % 3) - 1, static_cast<char>('a' + i % 5));
    }
    return bytes;
}

// Noise repeated one window (and one byte more) later: only matches of
// distance 32768 reach back to it.
std::string FarRepeat() {
    const std::string noise = Noise(40000, 5);
    std::string bytes = noise.substr(0, 32768) + noise.substr(0, 5000);
    bytes += noise.substr(12000, 32769) + noise.substr(12000, 3000);
    return bytes;
}

bool ZlibDecodes(const std::string& stream, const std::string& data) {
    std::string out(data.size() + 1, '\0');
    z_stream inflater{};
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
        return false;
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = reinterpret_cast<Bytef*>(out.data());
    inflater.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&inflater, Z_FINISH);
    const bool whole =
        status == Z_STREAM_END && inflater.total_out == data.size() && inflater.avail_in == 0;
    inflateEnd(&inflater);
    return whole && std::memcmp(out.data(), data.data(), data.size()) == 0;
}

bool LibdeflateDecodes(const std::string& stream, const std::string& data) {
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    std::string out(data.size() + 1, '\0');
    std::size_t inUsed = 0;
    std::size_t outWritten = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(
        d.get(), stream.data(), stream.size(), out.data(), out.size(), &inUsed, &outWritten);
    return result == LIBDEFLATE_SUCCESS && inUsed == stream.size() && outWritten == data.size() &&
           std::memcmp(out.data(), data.data(), data.size()) == 0;
}

struct Input {
    const char* name;
    std::string (*make)();
};

class OptimalRoundTrip : public testing::TestWithParam<Input> {};

TEST_P(OptimalRoundTrip, DecodesToItsInputAndBeatsZlib) {
    const std::string data = GetParam().make();
    for (const int iterations : {1, 15}) {
        OptimalOptions options;
        options.iterations = iterations;
        if (iterations == 1)
            options.pieceSize = 50000; // several pieces, each matching into the one before
        const std::optional<std::string> stream = OptimalDeflate(data, options);
        ASSERT_TRUE(stream);
        EXPECT_TRUE(ZlibDecodes(*stream, data)) << iterations;
        EXPECT_TRUE(LibdeflateDecodes(*stream, data)) << iterations;
        if (iterations == 15) {
            EXPECT_LE(stream->size(), test::RawDeflate(data, 9).size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OptimalRoundTrip,
    testing::Values(Input{"Empty", [] { return std::string(); }},
                    Input{"OneByte", [] { return std::string("x"); }},
                    Input{"AllEqual", [] { return std::string(300000, '\0'); }},
                    Input{"Random", [] { return Noise(120000, 1); }},
                    Input{"Text", [] { return Text(200000); }},
                    Input{"BinaryRecords", [] { return Binary(150000); }},
                    Input{"Runs258", [] { return Runs(); }},
                    Input{"Distance32K", [] { return FarRepeat(); }},
                    Input{"ShortRepeats", [] { return std::string("abcabcabd"); }}),
    [](const testing::TestParamInfo<Input>& row) { return std::string(row.param.name); });

// Each position's matches against a search of every earlier position: for
// every length the table's match of that length or the next longer one is
// the nearest that reaches it.
TEST(MatchTable, HoldsTheNearestMatchOfEveryLength) {
    std::string data = Text(6000) + Runs().substr(0, 3000) + Binary(3000);
    data += data.substr(2000, 4000);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t start = 1000;
    MatchFinderOptions options;
    options.depth = 100000;
    options.skipAfter = 1000; // never
    const MatchTable table(bytes, 0, start, data.size(), options);
    for (std::size_t p = start; p < data.size(); ++p) {
        const std::size_t room = std::min<std::size_t>(258, data.size() - p);
        std::vector<std::size_t> nearest(room + 1, 0); // by length
        for (std::size_t d = 1; d <= std::min<std::size_t>(p, 32768); ++d) {
            std::size_t n = 0;
            while (n < room && data[p + n] == data[p - d + n])
                ++n;
            for (std::size_t l = 3; l <= n; ++l)
                if (nearest[l] == 0)
                    nearest[l] = d;
        }
        const auto matches = table.At(p);
        std::size_t m = 0;
        for (std::size_t l = 3; l <= room; ++l) {
            while (m < matches.size() && matches[m].length < l)
                ++m;
            const std::size_t found = m < matches.size() ? matches[m].distance + 1u : 0;
            ASSERT_EQ(found, nearest[l]) << "position " << p << " length " << l;
        }
    }
}

// Past its budget a table keeps the longest few matches of each position,
// and the stream made from it still decodes.
TEST(MatchTable, PastItsBudgetKeepsTheLongestFew) {
    std::string data;
    for (int i = 0; i < 400; ++i)
        data += Text(300 + i) + Runs().substr(0, static_cast<std::size_t>(i) * 3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    MatchFinderOptions options;
    options.budgetPerPosition = 0;
    const MatchTable table(bytes, 0, 0, data.size(), options);
    EXPECT_LE(table.Count(), (1u << 16) + 4 * data.size());
    EXPECT_GT(MatchTable(bytes, 0, 0, data.size()).Count(), table.Count());
    OptimalOptions optimal;
    optimal.iterations = 2;
    optimal.matches = options;
    const std::optional<std::string> stream = OptimalDeflate(data, optimal);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(InflatesTo(*stream, bytes, data.size()));
}

// Ranges encoded apart, each with the one before as history, join into one
// stream; stored blocks among them too.
TEST(OptimalRange, PiecesWithHistoryJoin) {
    const std::string data = Text(70000) + Noise(70000, 3) + Text(70000);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::vector<DeflatePiece> pieces(3);
    const std::size_t cuts[4] = {0, 60000, 150000, data.size()};
    for (std::size_t k = 0; k < 3; ++k) {
        pieces[k].start = cuts[k];
        pieces[k].end = cuts[k + 1];
        pieces[k].final = k == 2;
        const auto range = EncodeOptimalRange({}, bytes, 0, cuts[k], cuts[k + 1], k == 2);
        ASSERT_TRUE(range);
        pieces[k].bytes = range->bytes;
        pieces[k].bits = range->bits;
    }
    EXPECT_FALSE(JoinCheckedPieces(pieces, bytes, data.size()).empty());
}

// Pieces of one and two bytes: the last positions of the history before
// each have fewer than three bytes ahead.
TEST(OptimalRange, TinyPieces) {
    const std::string data = Text(3000);
    for (const std::size_t pieceSize : {1, 2, 3}) {
        OptimalOptions options;
        options.pieceSize = pieceSize;
        const std::optional<std::string> stream = OptimalDeflate(data, options);
        ASSERT_TRUE(stream);
        EXPECT_TRUE(
            InflatesTo(*stream, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    }
}

// Progress is heard after each piece, up to the whole input.
TEST(OptimalRange, TellsItsProgressPieceByPiece) {
    const std::string data = Text(70000);
    OptimalOptions options;
    options.iterations = 1;
    options.pieceSize = 30000;
    std::vector<std::size_t> heard;
    ASSERT_TRUE(
        OptimalDeflate(data, options, [&heard](std::size_t done) { heard.push_back(done); }));
    EXPECT_EQ(heard, (std::vector<std::size_t>{30000, 60000, 70000}));
}

TEST(OptimalRange, StopsWhenAsked) {
    const std::string data = Text(100000);
    int asked = 0;
    OptimalOptions options;
    options.stopped = [&asked] { return ++asked > 3; };
    EXPECT_FALSE(OptimalDeflate(data, options));
    EXPECT_GT(asked, 3);
}

} // namespace
} // namespace tarvex
