/*
 * Table-driven checks of path splitting, quote stripping, root stripping and digit grouping, each
 * case pairing one input with the exact text expected. The cases pin the edges: only '/'
 * separates, so a backslash stays in the name; empty input gives empty parts; negative and
 * beyond-32-bit numbers group like others; and a three-byte separator gives no grouping at all,
 * like the empty one.
 */
#include "foundation/format_thousands.h"
#include "foundation/path_utils.h"

#include <ctime>
#include <gtest/gtest.h>

namespace tarvex {
namespace {

struct SplitCase {
    const char* path;
    const char* fileName;
    const char* directory;
};

class PathSplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(PathSplitTest, SplitsAtTheLastSeparator) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(FileNamePart(c.path), c.fileName);
    EXPECT_EQ(DirectoryPart(c.path), c.directory);
}

// The directory part keeps its trailing slash, so directory plus file name rebuilds each path:
// "/home/u/" + "a.zip".
INSTANTIATE_TEST_SUITE_P(Cases, PathSplitTest,
                         testing::Values(SplitCase{"/home/u/a.zip", "a.zip", "/home/u/"},
                                         SplitCase{"a.zip", "a.zip", ""},
                                         SplitCase{"/home/u/", "", "/home/u/"},
                                         SplitCase{"dir\\a.zip", "dir\\a.zip", ""},
                                         SplitCase{"", "", ""}));

// Only one quote per end is removed: "\"\"x\"\"" loses its outer pair only, a lone quote counts as
// both ends and leaves "", and an inner quote stays.
TEST(PathUtils, StripQuotesDropsOneQuoteAtEachEnd) {
    EXPECT_EQ(StripQuotes("\"a b\""), "a b");
    EXPECT_EQ(StripQuotes("\""), "");
    EXPECT_EQ(StripQuotes("a\"b"), "a\"b");
    EXPECT_EQ(StripQuotes("\"\"x\"\""), "\"x\"");
}

// "//" becomes "", so every leading slash is stripped, not only the first.
TEST(PathUtils, StripPathRootMakesAbsolutePathsRelative) {
    EXPECT_EQ(StripPathRoot("/a/b"), "a/b");
    EXPECT_EQ(StripPathRoot("a/b"), "a/b");
    EXPECT_EQ(StripPathRoot("//"), "");
}

// The number is 64-bit so the case 5000000000, past 32 bits, can be checked.
struct ThousandsCase {
    std::int64_t number;
    const char* separator;
    const char* text;
};

class FormatThousandsTest : public testing::TestWithParam<ThousandsCase> {};

TEST_P(FormatThousandsTest, GroupsDigitsInThrees) {
    const ThousandsCase& c = GetParam();
    EXPECT_EQ(FormatThousands(c.number, c.separator), c.text);
}

// The minus sign is never grouped: -123456 gives "-123,456", with no separator after the sign.
INSTANTIATE_TEST_SUITE_P(Cases, FormatThousandsTest,
                         testing::Values(ThousandsCase{0, ",", "0"}, ThousandsCase{999, ",", "999"},
                                         ThousandsCase{1000, ",", "1,000"},
                                         ThousandsCase{1234567, ",", "1,234,567"},
                                         ThousandsCase{1234567, ".", "1.234.567"},
                                         ThousandsCase{-12, ",", "-12"},
                                         ThousandsCase{-123456, ",", "-123,456"},
                                         ThousandsCase{5000000000LL, ",", "5,000,000,000"},
                                         ThousandsCase{1234567, "", "1234567"},
                                         ThousandsCase{1234567, "\xe2\x80\xaf", "1234567"}));

} // namespace
} // namespace tarvex
