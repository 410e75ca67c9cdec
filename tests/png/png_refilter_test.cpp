// PNG rows filtered anew and every new PNG checked by libpng. The inputs
// are written by real tools: ImageMagick, optipng, zopflipng and Python's
// zlib (make_png_inputs.sh), and Python's zlib and struct for every pixel
// format with and without interlacing, with every kind of chunk
// (make_pixel_inputs.py). Each strategy's rows undo to the same pixels;
// libpng finds a changed pixel, also under full transparency and in an
// animation frame; tarvex-cli makes each file smaller with every chunk in
// place, and both libpng and the test support's own decoder in Python
// (pngcompare.py) find the same pixels. A file libpng refuses stays as it is.
#include "png/filter_strategies.h"
#include "png/png_file.h"
#include "png/png_filters.h"
#include "png/png_layout.h"
#include "png/png_pixels.h"
#include "png/png_refilter.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;

const char* const Inputs[] = {
    // ImageMagick, optipng, zopflipng, Python's zlib.
    "im-text-phys.png", "im-interlaced.png", "im-16bit.png", "im-palette.png", "im-iccp.png",
    "im-grey.png", "im-rgba.png", "im-palette-trns.png", "optipng.png", "zopflipng.png",
    "python-zlib.png", "python-apng.png",
    // Python's zlib and struct: every pixel format, every chunk.
    "grey1.png", "grey2.png", "grey4.png", "grey8.png", "grey16.png", "grey8-i.png",
    "greyalpha8.png", "greyalpha16.png", "rgb8.png", "rgb16.png", "rgba8.png", "rgba16.png",
    "rgba16-i.png", "rgb8-trns.png", "palette1.png", "palette2.png", "palette4.png", "palette8.png",
    "palette1-trns.png", "palette2-trns.png", "palette4-trns.png", "palette8-trns.png",
    "palette4-i.png", "rgb8-chunks.png", "rgb8-iccp.png", "palette4-hist.png"};

class PngInputs : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        made_ = std::make_unique<test::TempFolder>();
        ASSERT_EQ(Shell("bash " + Quote(TARVEX_PNG_INPUTS) + " " + Quote(made_->Path()) +
                        " >/dev/null 2>&1"),
                  0);
        ASSERT_EQ(Shell("python3 " + Quote(TARVEX_PNG_PIXEL_INPUTS) + " " + Quote(made_->Path())),
                  0);
    }
    static void TearDownTestSuite() { made_.reset(); }
    static std::string Made(const std::string& name) { return *made_ / name; }

    static inline std::unique_ptr<test::TempFolder> made_;
};

class EachPngInput : public PngInputs, public testing::WithParamInterface<const char*> {};

TEST_P(EachPngInput, EveryStrategyKeepsThePixelsAndLibpngSeesThem) {
    const std::string bytes = ReadFile(Made(GetParam()));
    PngFile file;
    ASSERT_EQ(ReadPng(bytes, 1u << 30, file), PngProblem::None);
    const auto header = ReadPngHeader(bytes, file);
    ASSERT_TRUE(header);
    std::vector<std::string> raws;
    std::vector<std::string> contents;
    for (std::size_t s = 0; s < file.streams.size(); ++s) {
        const auto rows = StreamRows(bytes, file, *header, s);
        ASSERT_TRUE(rows) << s;
        std::string pixels;
        ASSERT_TRUE(UnfilterRows(file.streams[s].content, *rows, pixels));
        const std::vector<FilteredRows> ranked =
            RankFilterings(file.streams[s].content, *rows, PngFilterLevel::All, 100);
        ASSERT_GE(ranked.size(), 2u);
        for (const FilteredRows& filtered : ranked) {
            SCOPED_TRACE(filtered.label);
            std::string again;
            ASSERT_TRUE(UnfilterRows(filtered.content, *rows, again));
            EXPECT_EQ(again, pixels);
        }
        // The last ranked, the worst by the fast Deflate, is the hardest test.
        contents.push_back(ranked.back().content);
        raws.push_back(test::RawDeflate(ranked.back().content, 6));
    }
    const std::string rebuilt = RebuildPng(bytes, WithContents(file, contents), raws);
    PngFile again;
    ASSERT_EQ(ReadPng(rebuilt, 1u << 30, again), PngProblem::None);
    EXPECT_TRUE(SamePngButImageData(bytes, file, rebuilt, again));
    EXPECT_TRUE(SamePngPixels(bytes, file, rebuilt, again));
    const auto frames = DecodePngFrames(bytes, file);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->size(), file.streams.size());
    test::TempFolder written;
    test::WriteFile(written / "new.png", rebuilt);
    EXPECT_EQ(Shell("pngcheck -q " + Quote(written / "new.png") + " >/dev/null"), 0);
    EXPECT_EQ(Shell("python3 " + Quote(TARVEX_PNGCOMPARE) + " " + Quote(Made(GetParam())) + " " +
                    Quote(written / "new.png")),
              0);
}

INSTANTIATE_TEST_SUITE_P(Tools, EachPngInput, testing::ValuesIn(Inputs));

// `bytes` with stream s decoding to `content`.
std::string WithStream(const std::string& bytes, const PngFile& file, std::size_t s,
                       const std::string& content) {
    std::vector<std::string> raws;
    std::vector<std::string> contents(file.streams.size());
    for (const PngStream& stream : file.streams)
        raws.push_back(stream.raw);
    contents[s] = content;
    raws[s] = test::RawDeflate(content, 6);
    return RebuildPng(bytes, WithContents(file, contents), raws);
}

struct ChangedPixel {
    const char* file;
    std::size_t stream;
    std::size_t byte; // of the unfiltered rows, first pass
};

// One sample changed: a frame of the animation, a fully transparent pixel
// of RGBA (its red), a grey+alpha pixel under alpha 0, a palette index.
const ChangedPixel Changes[] = {
    {"python-apng.png", 2, 1000},
    {"rgba8.png", 0, 4 * (2 * 61 + 1)}, // the row 2, column 1: alpha 0
    {"greyalpha8.png", 0, 2 * (1 * 61 + 1)},
    {"palette8.png", 0, 77},
    {"grey1.png", 0, 3},
};

class ChangedPixels : public PngInputs, public testing::WithParamInterface<ChangedPixel> {};

TEST_P(ChangedPixels, LibpngTellsThemApart) {
    const ChangedPixel& change = GetParam();
    const std::string bytes = ReadFile(Made(change.file));
    PngFile file;
    ASSERT_EQ(ReadPng(bytes, 1u << 30, file), PngProblem::None);
    const auto header = ReadPngHeader(bytes, file);
    const auto rows = StreamRows(bytes, file, *header, change.stream);
    ASSERT_TRUE(rows);
    std::string pixels;
    ASSERT_TRUE(UnfilterRows(file.streams[change.stream].content, *rows, pixels));
    // The same pixels filtered anew pass; one sample more or less does not.
    const std::string same =
        WithStream(bytes, file, change.stream, FilterWith(FilterStrategy::Paeth, pixels, *rows));
    PngFile sameFile;
    ASSERT_EQ(ReadPng(same, 1u << 30, sameFile), PngProblem::None);
    EXPECT_TRUE(SamePngPixels(bytes, file, same, sameFile));
    pixels[change.byte] = static_cast<char>(pixels[change.byte] ^ 1);
    const std::string other =
        WithStream(bytes, file, change.stream, FilterWith(FilterStrategy::Paeth, pixels, *rows));
    PngFile otherFile;
    ASSERT_EQ(ReadPng(other, 1u << 30, otherFile), PngProblem::None);
    EXPECT_TRUE(SamePngButImageData(bytes, file, other, otherFile));
    EXPECT_FALSE(SamePngPixels(bytes, file, other, otherFile));
}

INSTANTIATE_TEST_SUITE_P(Samples, ChangedPixels, testing::ValuesIn(Changes));

TEST(PngLayout, InterlacedPassesOfSmallImagesLeaveOutEmptyOnes) {
    PngHeader header;
    header.width = 3;
    header.height = 2;
    header.bitDepth = 4;
    header.colourType = 0;
    header.interlace = 1;
    const PngRows rows = RowsOf(header, 3, 2);
    // Adam7 on 3x2: passes 1 (1x1), 4 (1x1: x 2), 6 (1x1: x 1), 7 (3x1).
    ASSERT_EQ(rows.passes.size(), 4u);
    EXPECT_EQ(rows.passes.back().width, 3u);
    EXPECT_EQ(rows.passes.back().rowBytes, 2u);
    EXPECT_EQ(rows.Total(), 2u + 2u + 2u + 3u);
}

// tarvex-cli with the settings given, over copies of every input.
class PngRuns : public PngInputs {
  protected:
    std::string Run(const std::string& settings, test::TempFolder& folder,
                    const std::vector<std::string>& names) {
        test::TempFolder program;
        EXPECT_EQ(Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program / "tarvex-cli")), 0);
        test::WriteFile(program / "tarvex.ini",
                        "[TARVEX]\nINTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\n"
                        "ZOPFLI-ITERATIONS = 1\nINTERN-BLOCKS = 1\nLOGFILE = 1\n"
                        "ARCHIVE-TYPES = zip png\n" +
                            settings);
        std::string paths;
        for (const std::string& name : names) {
            EXPECT_EQ(Shell("cp " + Quote(Made(name)) + " " + Quote(folder / name)), 0);
            paths += " " + Quote(folder / name);
        }
        return test::ShellOutput(Quote(program / "tarvex-cli") + " -q --json --stats" + paths +
                                 " 2>&1");
    }
};

TEST_F(PngRuns, FiltersChosenAnewKeepEveryChunkAndEveryPixel) {
    test::TempFolder folder;
    std::vector<std::string> names(std::begin(Inputs), std::end(Inputs));
    names.push_back("bad-filter.png");
    const std::string output = Run("", folder, names);
    std::size_t refiltered = 0;
    for (const char* name : Inputs) {
        SCOPED_TRACE(name);
        const std::string file = folder / name;
        const std::string before = ReadFile(Made(name));
        const std::string after = ReadFile(file);
        EXPECT_LE(after.size(), before.size());
        EXPECT_EQ(Shell("pngcheck -q " + Quote(file) + " >/dev/null"), 0);
        EXPECT_EQ(Shell("python3 " + Quote(TARVEX_PNGCOMPARE) + " " + Quote(Made(name)) + " " +
                        Quote(file)),
                  0);
        PngFile original;
        PngFile changed;
        ASSERT_EQ(ReadPng(before, 1u << 30, original), PngProblem::None);
        ASSERT_EQ(ReadPng(after, 1u << 30, changed), PngProblem::None);
        EXPECT_TRUE(SamePngPixels(before, original, after, changed));
        for (std::size_t s = 0; s < original.streams.size(); ++s)
            refiltered += original.streams[s].content != changed.streams[s].content ? 1 : 0;
    }
    // Most of these were written with filters chosen for no reason.
    EXPECT_GT(refiltered, std::size(Inputs) / 2);
    EXPECT_NE(output.find("\"png_filters\":[{\"stream\":\"IDAT\",\"filters\":\""),
              std::string::npos)
        << output;
    // --stats counts the strategies that won.
    EXPECT_NE(output.find("png choice"), std::string::npos) << output;
    EXPECT_NE(output.find("filters KEEP"), std::string::npos) << output;
    // libpng refuses the filter type 7: the file stays as it is.
    EXPECT_EQ(ReadFile(folder / "bad-filter.png"), ReadFile(Made("bad-filter.png")));
    const std::size_t bad = output.find("bad-filter.png\",");
    ASSERT_NE(bad, std::string::npos) << output;
    const std::string badLine = output.substr(bad, output.find('\n', bad) - bad);
    EXPECT_NE(badLine.find("\"status\":\"error\""), std::string::npos) << output;
}

TEST_F(PngRuns, KeepLeavesEveryStreamItsContent) {
    test::TempFolder folder;
    const std::vector<std::string> names = {"python-apng.png", "grey4.png", "rgba16-i.png",
                                            "im-palette.png"};
    const std::string output = Run("PNG-FILTERS = KEEP\n", folder, names);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_LT(ReadFile(folder / name).size(), ReadFile(Made(name)).size());
        EXPECT_EQ(Shell("python3 " + Quote(TARVEX_PNGCOMPARE) + " " + Quote(Made(name)) + " " +
                        Quote(folder / name) + " --same-streams"),
                  0);
    }
    EXPECT_EQ(output.find("\"filters\":\"TRIAL\""), std::string::npos) << output;
}

} // namespace
} // namespace tarvex
