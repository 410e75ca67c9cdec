// JPEG files as real tools make them (make_jpeg_inputs.sh): cjpeg's 4:2:0,
// 4:4:4, greyscale, restart-marker and progressive files, ImageMagick's ICC
// and CMYK files, comments from wrjpgcom and an EXIF segment. Each comes back
// smaller, djpeg decodes it to the very same pixels, and its APPn and COM
// segments are the same bytes in the same order. Arithmetic coding, a
// progressive file whose last bits never come, data after the end, a file cut
// short, one already optimal and one that is no JPEG are left as they are.
#include "jpeg/jpeg_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;

struct JpegRow {
    const char* name;
    JpegProblem problem = JpegProblem::None;
};

const JpegRow JpegRows[] = {
    {"baseline-420.jpg"},
    {"full-444.jpg"},
    {"grey.jpg"},
    {"restart.jpg"},
    {"progressive.jpg", JpegProblem::NotSmaller},
    {"comments.jpg"},
    {"exif.jpg"},
    {"icc.jpg"},
    {"cmyk.jpg"},
    {"optimal.jpg", JpegProblem::NotSmaller},
    {"arithmetic.jpg", JpegProblem::Unsupported},
    {"partial-bits.jpg", JpegProblem::Unsupported},
    {"trailing.jpg", JpegProblem::TrailingData},
    {"truncated.jpg", JpegProblem::NotJpeg},
    {"not-a-jpeg.jpg", JpegProblem::NotJpeg},
};

class JpegFiles : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        made_ = std::make_unique<test::TempFolder>();
        ASSERT_EQ(Shell("bash " + Quote(TARVEX_JPEG_INPUTS) + " " + Quote(made_->Path()) +
                        " >/dev/null 2>&1"),
                  0);
    }
    static void TearDownTestSuite() { made_.reset(); }
    static std::string Made(const std::string& name) { return *made_ / name; }

    static inline std::unique_ptr<test::TempFolder> made_;
};

// The APPn and COM segments before the first scan, each with its marker
// byte, as a reader of the file format finds them.
std::vector<std::string> MarkerSegments(const std::string& jpeg) {
    std::vector<std::string> segments;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) * 256u +
                                   static_cast<unsigned char>(jpeg[at + 3]);
        if (marker == 0xDA || at + 2 + length > jpeg.size())
            break;
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)
            segments.push_back(jpeg.substr(at + 1, length + 1));
        at += 2 + length;
    }
    return segments;
}

// djpeg's pixels of a file.
std::string Pixels(const std::string& path) {
    return test::ShellOutput("djpeg -pnm " + Quote(path));
}

TEST_F(JpegFiles, SmallerWithTheSamePixelsAndSegmentsOrLeftAsTheyAre) {
    test::TempFolder written;
    for (const JpegRow& row : JpegRows) {
        SCOPED_TRACE(row.name);
        const std::string original = ReadFile(Made(row.name));
        JpegProblem problem = JpegProblem::None;
        const std::optional<std::string> optimised = OptimiseJpeg(original, &problem);
        EXPECT_EQ(problem, row.problem);
        if (row.problem != JpegProblem::None) {
            EXPECT_FALSE(optimised);
            continue;
        }
        ASSERT_TRUE(optimised);
        EXPECT_LT(optimised->size(), original.size());
        EXPECT_TRUE(SameJpegCoefficients(original, *optimised));
        test::WriteFile(written / row.name, *optimised);
        const std::string pixels = Pixels(Made(row.name));
        EXPECT_GT(pixels.size(), 100000u);
        EXPECT_EQ(Pixels(written / row.name), pixels);
        const std::vector<std::string> segments = MarkerSegments(original);
        EXPECT_FALSE(segments.empty());
        EXPECT_EQ(MarkerSegments(*optimised), segments);
        // Once optimal, it stays as it is.
        EXPECT_FALSE(OptimiseJpeg(*optimised, &problem));
        EXPECT_EQ(problem, JpegProblem::NotSmaller);
    }
}

TEST_F(JpegFiles, TheSameOnlyWithTheSameBlocksAndSegments) {
    const std::pair<const char*, const char*> same[] = {
        {"comments.jpg", "jpegtran-optimised.jpg"},
        {"baseline-420.jpg", "optimal.jpg"},
    };
    for (const auto& [original, changed] : same) {
        SCOPED_TRACE(changed);
        EXPECT_TRUE(SameJpegCoefficients(ReadFile(Made(original)), ReadFile(Made(changed))));
    }
    const std::pair<const char*, const char*> different[] = {
        // Decoded and coded again: the same frame and tables, other blocks.
        {"baseline-420.jpg", "reencoded.jpg"}, {"comments.jpg", "changed-comment.jpg"},
        {"comments.jpg", "no-markers.jpg"},    {"comments.jpg", "exif.jpg"},
        {"baseline-420.jpg", "full-444.jpg"},  {"baseline-420.jpg", "trailing.jpg"},
        {"baseline-420.jpg", "truncated.jpg"},
    };
    for (const auto& [original, changed] : different) {
        SCOPED_TRACE(changed);
        EXPECT_FALSE(SameJpegCoefficients(ReadFile(Made(original)), ReadFile(Made(changed))));
        EXPECT_FALSE(SameJpegCoefficients(ReadFile(Made(changed)), ReadFile(Made(original))));
    }
}

} // namespace
} // namespace tarvex
