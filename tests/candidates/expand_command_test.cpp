/*
 * Checks how ExpandCommand turns a packer's template into an argument list: the template is split
 * into words first, then %1 becomes the archive and %2 the folder's items. ExpandCommandInRuns
 * splits those items over several commands so that each fits a byte budget.
 */
#include "candidates/expand_command.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

using Args = std::vector<std::string>;

TEST(ExpandCommand, SplitsFirstThenFillsPlaceholders) {
    test::TempFolder folder;
    for (const char* name : {"b", ".dot", "-rf", "a b"})
        test::WriteFile(folder / name, "");
    const std::string archive = "/tmp/out dir/a%2.zip";
    // The items come sorted, each with "./" in front, so "-rf" cannot be read as an option; the
    // "%2" inside the archive name is left as it is.
    EXPECT_EQ(ExpandCommand("/bin/zip", "-9 -r %1 %2", archive, folder.Path()),
              (Args{"/bin/zip", "-9", "-r", archive, "./-rf", "./.dot", "./a b", "./b"}));
    EXPECT_EQ(ExpandCommand("p", "%1 x%1 \"%2\"", "/a", folder.Path()).size(), 7u);
    // A %2 joined to other text in one word gives "*", not the item list.
    EXPECT_EQ(ExpandCommand("p", "-o%1 -i%2", "/a", folder.Path()), (Args{"p", "-o/a", "-i*"}));
    // Quotes keep "two words" as one argument, "" gives an empty argument, and an unknown %3 stays
    // as written.
    EXPECT_EQ(ExpandCommand("p", "\"two words\"  \"\" %3", "/a", folder.Path()),
              (Args{"p", "two words", "", "%3"}));
    EXPECT_EQ(ExpandCommand("p", "", "/a", folder.Path()), (Args{"p"}));
}

TEST(ExpandCommandInRuns, SharesTheItemsOutWhenTheyOutgrowTheSpace) {
    test::TempFolder folder;
    for (int i = 0; i < 300; ++i)
        test::WriteFile(folder / ("item-" + std::to_string(1000 + i)), "");
    const Args all = ExpandCommand("zip", "-9 %1 %2 -x", "/c.zip", folder.Path());
    EXPECT_EQ(ExpandCommandInRuns("zip", "-9 %1 %2 -x", "/c.zip", folder.Path(), 1 << 20),
              std::vector<Args>{all});
    const std::size_t space = 2000;
    const auto runs = ExpandCommandInRuns("zip", "-9 %1 %2 -x", "/c.zip", folder.Path(), space);
    ASSERT_GE(runs.size(), 3u); // 300 items of 21 bytes each
    Args items;
    for (const Args& run : runs) {
        // Each argument costs its bytes, its NUL and one pointer, plus one pointer that ends the
        // list; every run must fit this budget.
        std::size_t cost = sizeof(char*);
        for (const std::string& argument : run)
            cost += argument.size() + 1 + sizeof(char*);
        EXPECT_LE(cost, space);
        ASSERT_GE(run.size(), 5u);
        EXPECT_EQ(Args(run.begin(), run.begin() + 3), (Args{"zip", "-9", "/c.zip"}));
        EXPECT_EQ(run.back(), "-x");
        // The three fixed words come before the items and "-x" comes after them, so the items are
        // what lies between.
        items.insert(items.end(), run.begin() + 3, run.end() - 1);
    }
    EXPECT_EQ(items, Args(all.begin() + 3, all.end() - 1)); // every item once, in order
}

} // namespace
} // namespace tarvex
