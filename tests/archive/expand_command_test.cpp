/*
 * Checks that ExpandCommand splits the command line into words before filling placeholders. %1
 * becomes the archive path and %2 the folder's entries, so spaces or "%2" inside the path stay
 * within one word.
 */
#include "archive/expand_command.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

using Args = std::vector<std::string>;

TEST(ExpandCommand, SplitsFirstThenFillsPlaceholders) {
    test::TempFolder folder;
    // Names starting with a dash or dot, or holding a space, must each come out as one
    // "./"-prefixed word in sorted order.
    for (const char* name : {"b", ".dot", "-rf", "a b"})
        test::WriteFile(folder / name, "");
    const std::string archive = "/tmp/out dir/a%2.zip";
    EXPECT_EQ(ExpandCommand("/bin/zip", "-9 -r %1 %2", archive, folder.Path()),
              (Args{"/bin/zip", "-9", "-r", archive, "./-rf", "./.dot", "./a b", "./b"}));
    // Seven words: the program, %1, x%1 and the four entries from "%2".
    EXPECT_EQ(ExpandCommand("p", "%1 x%1 \"%2\"", "/a", folder.Path()).size(), 7u);
    // %2 inside a larger word becomes * instead of the entry list.
    EXPECT_EQ(ExpandCommand("p", "-o%1 -i%2", "/a", folder.Path()), (Args{"p", "-o/a", "-i*"}));
    // Empty quotes give an empty word, and the unknown %3 stays as written.
    EXPECT_EQ(ExpandCommand("p", "\"two words\"  \"\" %3", "/a", folder.Path()),
              (Args{"p", "two words", "", "%3"}));
    EXPECT_EQ(ExpandCommand("p", "", "/a", folder.Path()), (Args{"p"}));
}

} // namespace
} // namespace tarvex
