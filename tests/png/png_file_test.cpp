// PNG files as real tools make them (make_png_inputs.sh): ImageMagick with
// text, pHYs, iCCP, interlaced, 16-bit and palette images, optipng, and
// Python's zlib writing several IDAT chunks and an animated PNG. Read and
// rebuilt with their own streams they come back byte for byte. tarvex-cli
// makes each smaller; pngcheck takes it, and Python's zlib (pngcompare.py)
// finds every other chunk byte for byte and in place, as many image data
// chunks with the same sequence numbers, and the same image data. Data
// after IEND, a bad CRC and a truncated file stay byte for byte.
#include "png/png_file.h"
#include "string_table.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <zlib.h>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;

struct PngRow {
    const char* name;
    PngProblem problem = PngProblem::None;
    std::size_t streams = 1;
    int reason = 0; // the message of a file left as it is
};

const PngRow PngRows[] = {
    {"im-text-phys.png"},
    {"im-interlaced.png"},
    {"im-16bit.png"},
    {"im-palette.png"},
    {"im-iccp.png"},
    {"im-fast.png"},
    {"optipng.png"},
    {"python-zlib.png"},
    {"python-apng.png", PngProblem::None, 3},
    {"after-iend.png", PngProblem::AfterIend, 0, IDS_PNG_AFTER_IEND},
    {"bad-crc.png", PngProblem::BadCrc, 0, IDS_PNG_BAD_CRC},
    {"truncated.png", PngProblem::Truncated, 0, IDS_PNG_TRUNCATED},
};

class PngFiles : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        made_ = std::make_unique<test::TempFolder>();
        ASSERT_EQ(Shell("bash " + Quote(TARVEX_PNG_INPUTS) + " " + Quote(made_->Path()) +
                        " >/dev/null 2>&1"),
                  0);
    }
    static void TearDownTestSuite() { made_.reset(); }
    static std::string Made(const std::string& name) { return *made_ / name; }

    static inline std::unique_ptr<test::TempFolder> made_;
};

// The chunks' types in order, as pngcheck lists them.
std::string ChunkTypes(const PngFile& file) {
    std::string types;
    for (const PngChunk& chunk : file.chunks)
        types += chunk.type + " ";
    return types;
}

TEST_F(PngFiles, ReadAsTheToolsWroteThemAndRebuiltByteForByte) {
    for (const PngRow& row : PngRows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = ReadFile(Made(row.name));
        PngFile file;
        ASSERT_EQ(ReadPng(bytes, 1u << 30, file), row.problem);
        if (row.problem != PngProblem::None)
            continue;
        ASSERT_EQ(file.streams.size(), row.streams);
        std::vector<std::string> raws;
        for (const PngStream& stream : file.streams)
            raws.push_back(stream.raw);
        // Python's zlib writes the same header as the rebuild does.
        if (std::string(row.name).starts_with("python")) {
            EXPECT_EQ(RebuildPng(bytes, file, raws), bytes);
        }
        PngFile again;
        const std::string rebuilt = RebuildPng(bytes, file, raws);
        ASSERT_EQ(ReadPng(rebuilt, 1u << 30, again), PngProblem::None);
        EXPECT_TRUE(SamePngButStreams(bytes, file, rebuilt, again));
        EXPECT_EQ(ChunkTypes(again), ChunkTypes(file));
    }
}

TEST_F(PngFiles, ANewStreamKeepsItsChunksTheirLengthsAndSequenceNumbers) {
    const std::string bytes = ReadFile(Made("python-apng.png"));
    PngFile file;
    ASSERT_EQ(ReadPng(bytes, 1u << 30, file), PngProblem::None);
    // Stored (longer than before) and at level 9 (shorter).
    for (const int level : {0, 9}) {
        SCOPED_TRACE(level);
        std::vector<std::string> raws;
        for (const PngStream& stream : file.streams)
            raws.push_back(test::RawDeflate(stream.content, level));
        const std::string rebuilt = RebuildPng(bytes, file, raws);
        PngFile again;
        ASSERT_EQ(ReadPng(rebuilt, 1u << 30, again), PngProblem::None);
        EXPECT_TRUE(SamePngButStreams(bytes, file, rebuilt, again));
        for (std::size_t s = 0; s < file.streams.size(); ++s) {
            EXPECT_EQ(again.streams[s].raw, raws[s]);
            // Each chunk as long as before while the new stream lasts; the
            // last one takes the rest.
            const std::vector<std::size_t>& chunks = file.streams[s].chunks;
            for (std::size_t i = 0; i + 1 < chunks.size(); ++i)
                if (level == 0 || i == 0) {
                    EXPECT_EQ(again.chunks[chunks[i]].length, file.chunks[chunks[i]].length);
                }
        }
        test::TempFolder written;
        test::WriteFile(written / "new.png", rebuilt);
        EXPECT_EQ(Shell("pngcheck -q " + Quote(written / "new.png") + " >/dev/null"), 0);
    }
}

TEST_F(PngFiles, MadeSmallerWithTheSameChunksOrLeftAsTheyAre) {
    test::TempFolder program;
    test::TempFolder folder;
    ASSERT_EQ(Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program / "tarvex-cli")), 0);
    test::WriteFile(program / "tarvex.ini",
                    "[TARVEX]\nINTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\n"
                    "ZOPFLI-ITERATIONS = 1\nINTERN-BLOCKS = 1\nLOGFILE = 1\n"
                    "ARCHIVE-TYPES = zip png\n");
    std::string names;
    for (const PngRow& row : PngRows) {
        ASSERT_EQ(Shell("cp " + Quote(Made(row.name)) + " " + Quote(folder / row.name)), 0);
        names += " " + Quote(folder / row.name);
    }
    // In the program's own language, as the reasons are compared with its texts.
    const std::string output =
        test::ShellOutput("LC_ALL= LANGUAGE= LC_MESSAGES=zh_CN.UTF-8 " +
                          Quote(program / "tarvex-cli") + " -q --json" + names + " 2>/dev/null");
    const std::string log = ReadFile(program / "tarvex.log");
    for (const PngRow& row : PngRows) {
        SCOPED_TRACE(row.name);
        const std::string file = folder / row.name;
        if (row.problem != PngProblem::None) {
            EXPECT_EQ(ReadFile(file), ReadFile(Made(row.name)));
            EXPECT_NE(output.find(LoadText(row.reason)), std::string::npos) << output;
            continue;
        }
        EXPECT_LT(ReadFile(file).size(), ReadFile(Made(row.name)).size());
        EXPECT_EQ(Shell("pngcheck -q " + Quote(file) + " >/dev/null"), 0);
        EXPECT_EQ(Shell("python3 " + Quote(TARVEX_PNGCOMPARE) + " " + Quote(Made(row.name)) + " " +
                        Quote(file)),
                  0);
    }
    // The log names the engine that won each frame's stream.
    EXPECT_NE(log.find("fdAT #2  --> "), std::string::npos) << log;
}

} // namespace
} // namespace tarvex
