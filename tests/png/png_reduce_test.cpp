// PNG pixel formats reduced on request (PNG-REDUCE = 1, --reduce), on files
// written by Python's zlib and struct (make_pixel_inputs.py) whose names say
// the colour type and depth they must come to: an opaque alpha dropped,
// grey colour made grey, few colours made a palette (in an animation for
// every frame together), a palette sorted with its unused entries gone, 16
// bits made 8, grey samples fewer bits; a grey image with an sRGB or iCCP
// profile, one with an unknown chunk not safe to copy and one with more
// colours under full transparency than a palette holds keep their format.
// Every file is checked by libpng, by the test support's own decoder in
// Python (every frame's pixels, every chunk that must stand byte for byte)
// and by pngcheck; the log and --json name the reduction. The real-tool
// inputs reduced too keep their pixels.
#include "png/png_file.h"
#include "png/png_pixels.h"
#include "png/png_reduce.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;

struct Reduction {
    const char* name;
    int colour; // the IHDR colour type and depth the file comes to
    int depth;
    const char* label;
};

const Reduction Reductions[] = {
    {"reduce-opaque-2-8.png", 2, 8, "ALPHA"},
    {"reduce-grey-0-8.png", 0, 8, "GREY"},
    {"reduce-greyalpha-4-8.png", 4, 8, "GREY"},
    {"reduce-palette-3-4.png", 3, 4, "PALETTE+DEPTH"},
    {"reduce-palette-alpha-3-8.png", 3, 8, "PALETTE"},
    {"reduce-16bit-2-8.png", 2, 8, "DEPTH"},
    {"reduce-grey4-0-4.png", 0, 4, "DEPTH"},
    {"reduce-grey-keyed-0-2.png", 0, 2, "DEPTH"},
    {"reduce-palette-unused-3-2.png", 3, 2, "PALETTE-SORT+DEPTH"},
    {"reduce-interlaced-3-4.png", 3, 4, "PALETTE+DEPTH"},
    {"reduce-apng-3-8.png", 3, 8, "PALETTE"},
    {"reduce-keep-srgb.png", 2, 8, "NONE"},
    {"reduce-keep-iccp.png", 2, 8, "NONE"},
    {"reduce-keep-unsafe.png", 6, 8, "NONE"},
    {"reduce-keep-hidden.png", 6, 8, "NONE"},
};

// Real tools' files and the other pixel formats: whatever they come to,
// the same pixels.
const char* const Others[] = {"im-text-phys.png",  "im-16bit.png",     "im-palette.png",
                              "im-grey.png",       "im-rgba.png",      "im-palette-trns.png",
                              "optipng.png",       "zopflipng.png",    "python-apng.png",
                              "palette4-hist.png", "rgb8-chunks.png",  "rgb8-trns.png",
                              "grey16.png",        "palette8-trns.png"};

class PngReductions : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        made_ = std::make_unique<test::TempFolder>();
        folder_ = std::make_unique<test::TempFolder>();
        ASSERT_EQ(Shell("bash " + Quote(TARVEX_PNG_INPUTS) + " " + Quote(made_->Path()) +
                        " >/dev/null 2>&1"),
                  0);
        ASSERT_EQ(Shell("python3 " + Quote(TARVEX_PNG_PIXEL_INPUTS) + " " + Quote(made_->Path())),
                  0);
        test::TempFolder program;
        ASSERT_EQ(Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program / "tarvex-cli")), 0);
        test::WriteFile(program / "tarvex.ini",
                        "[TARVEX]\nINTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\n"
                        "ZOPFLI-ITERATIONS = 1\nINTERN-BLOCKS = 1\nLOGFILE = 1\n"
                        "ARCHIVE-TYPES = zip png\n");
        std::string paths;
        std::vector<std::string> names;
        for (const Reduction& reduction : Reductions)
            names.emplace_back(reduction.name);
        names.insert(names.end(), std::begin(Others), std::end(Others));
        for (const std::string& name : names) {
            ASSERT_EQ(Shell("cp " + Quote(*made_ / name) + " " + Quote(*folder_ / name)), 0);
            paths += " " + Quote(*folder_ / name);
        }
        output_ = test::ShellOutput(Quote(program / "tarvex-cli") + " -q --reduce --json --stats" +
                                    paths + " 2>&1");
        log_ = ReadFile(program / "tarvex.log");
    }
    static void TearDownTestSuite() {
        made_.reset();
        folder_.reset();
    }

    // The file checked as every reduced one must be.
    static void ExpectSamePicture(const std::string& name) {
        const std::string before = ReadFile(*made_ / name);
        const std::string after = ReadFile(*folder_ / name);
        EXPECT_LE(after.size(), before.size());
        PngFile original;
        PngFile reduced;
        ASSERT_EQ(ReadPng(before, 1u << 30, original), PngProblem::None);
        ASSERT_EQ(ReadPng(after, 1u << 30, reduced), PngProblem::None);
        EXPECT_TRUE(SamePngPixels(before, original, after, reduced));
        EXPECT_TRUE(SamePngButPixelFormat(before, original, after, reduced));
        EXPECT_EQ(Shell("pngcheck -q " + Quote(*folder_ / name) + " >/dev/null"), 0);
        EXPECT_EQ(Shell("python3 " + Quote(TARVEX_PNGCOMPARE) + " " + Quote(*made_ / name) + " " +
                        Quote(*folder_ / name) + " --reduced"),
                  0);
    }

    static inline std::unique_ptr<test::TempFolder> made_;
    static inline std::unique_ptr<test::TempFolder> folder_;
    static inline std::string output_;
    static inline std::string log_;
};

class EachReduction : public PngReductions, public testing::WithParamInterface<Reduction> {};

TEST_P(EachReduction, ComesToItsFormatWithTheSamePixelsAndChunks) {
    const Reduction& reduction = GetParam();
    ExpectSamePicture(reduction.name);
    const std::string after = ReadFile(*folder_ / reduction.name);
    ASSERT_GT(after.size(), 26u);
    EXPECT_EQ(static_cast<unsigned char>(after[25]), reduction.colour);
    EXPECT_EQ(static_cast<unsigned char>(after[24]), reduction.depth);
    const std::string json = std::string(reduction.name) + "\"";
    const std::size_t row = output_.find(json);
    ASSERT_NE(row, std::string::npos) << output_;
    const std::size_t end = output_.find('\n', row);
    EXPECT_NE(output_.substr(row, end - row)
                  .find("\"png_reduction\":\"" + std::string(reduction.label) + "\""),
              std::string::npos)
        << output_.substr(row, end - row);
}

INSTANTIATE_TEST_SUITE_P(Files, EachReduction, testing::ValuesIn(Reductions));

TEST_F(PngReductions, OtherFilesKeepTheirPixelsAndTheLogAndStatsNameTheReductions) {
    for (const char* name : Others) {
        SCOPED_TRACE(name);
        ExpectSamePicture(name);
    }
    EXPECT_NE(log_.find("PNG 缩减: PALETTE+DEPTH"), std::string::npos) << log_;
    EXPECT_NE(output_.find("reduction ALPHA"), std::string::npos) << output_;
}

// In the deep mode a PNG entry is filtered anew and reduced as a PNG file
// is; --json names each entry's strategies and reduction.
TEST_F(PngReductions, DeepEntriesAreReducedAndNamed) {
    test::TempFolder work;
    const std::vector<std::string> names = {"reduce-opaque-2-8.png", "reduce-palette-3-4.png",
                                            "rgb8.png"};
    std::string list;
    for (const std::string& name : names) {
        ASSERT_EQ(Shell("cp " + Quote(*made_ / name) + " " + Quote(work / name)), 0);
        list += " " + Quote(name);
    }
    ASSERT_EQ(Shell("cd " + Quote(work.Path()) + " && zip -q -1 images.zip" + list), 0);
    test::TempFolder program;
    ASSERT_EQ(Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program / "tarvex-cli")), 0);
    test::WriteFile(program / "tarvex.ini",
                    "[TARVEX]\nINTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\n"
                    "ZOPFLI-ITERATIONS = 1\nINTERN-BLOCKS = 1\nLOGFILE = 1\n");
    const std::string output =
        test::ShellOutput(Quote(program / "tarvex-cli") + " -q --deep --reduce --json " +
                          Quote(work / "images.zip") + " 2>&1");
    EXPECT_NE(output.find("{\"name\":\"reduce-opaque-2-8.png\",\"kind\":\"PNG\","
                          "\"png_filters\":["),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("\"png_reduction\":\"ALPHA\""), std::string::npos) << output;
    EXPECT_NE(output.find("\"png_reduction\":\"PALETTE+DEPTH\""), std::string::npos) << output;
    ASSERT_EQ(Shell("mkdir " + Quote(work / "out") + " && cd " + Quote(work / "out") +
                    " && unzip -q ../images.zip"),
              0);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Shell("python3 " + Quote(TARVEX_PNGCOMPARE) + " " + Quote(*made_ / name) + " " +
                        Quote(work / "out/" + name) + " --reduced"),
                  0);
    }
    EXPECT_NE(ReadFile(program / "tarvex.log").find("reduce-opaque-2-8.png  -->  DEP PNG ("),
              std::string::npos);
}

} // namespace
} // namespace tarvex
