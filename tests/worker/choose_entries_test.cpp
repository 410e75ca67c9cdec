#include "worker/choose_entries.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

EntryHeader Entry(const std::string& name, std::uint64_t size) {
    EntryHeader entry;
    entry.name = name;
    entry.compressedSize = size;
    return entry;
}

struct Lists {
    EntryList own, internal, first, second;
    std::vector<Candidate> Candidates(bool withInternal = true) const {
        std::vector<Candidate> candidates{{" ORG", "own.zip", &own}};
        if (withInternal)
            candidates.push_back({" INT", "int.zip", &internal});
        candidates.push_back({" 001", "p1.zip", &first});
        candidates.push_back({" 002", "p2.zip", &second});
        return candidates;
    }
};

TEST(ChooseEntries, SmallestWinsTiesKeepTheEarlierAndEveryBestIsMarked) {
    Lists lists;
    lists.own = {Entry("a", 50), Entry("b", 10), Entry("c", 10), Entry("d/", 0)};
    lists.internal = {Entry("A", 40), Entry("b", 12), Entry("c", 10)};
    lists.first = {Entry("a", 40), Entry("b", 11), Entry("c", 9)};
    lists.second = {Entry("a", 45), Entry("b", 10), Entry("c", 9)};
    const ChoiceResult result = ChooseEntries(lists.Candidates());
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.report, "\n    a  -->  INT 001"
                             "\n    b  -->  ORG 002"
                             "\n    c  -->  001 002");
    ASSERT_EQ(result.chosen.size(), 4u);
    EXPECT_EQ(result.chosen[0].sourcePath, "int.zip");
    EXPECT_EQ(result.chosen[1].sourcePath, "own.zip");
    EXPECT_EQ(result.chosen[2].sourcePath, "p1.zip");
    EXPECT_EQ(result.chosen[3].name, "d/"); // directory entries come along
    EXPECT_EQ(result.tallies[1].entriesWon, 1u);
    EXPECT_EQ(result.tallies[1].bytesSaved, 10);
}

TEST(ChooseEntries, FormatRulesKeepTheOrderAndEntriesAsTheyAre) {
    Lists lists;
    lists.own = {Entry("mimetype", 20), Entry("META-INF/", 0), Entry("b", 50), Entry("a", 50)};
    lists.internal = lists.first =
        lists.second = {Entry("mimetype", 18), Entry("a", 40), Entry("b", 40)};
    const ChoiceResult sorted = ChooseEntries(lists.Candidates());
    ASSERT_TRUE(sorted.ok);
    EXPECT_EQ(sorted.chosen[0].name, "a");
    EXPECT_EQ(sorted.chosen[3].sourcePath, "int.zip"); // the smaller mimetype wins

    const ChoiceResult kept = ChooseEntries(lists.Candidates(), {true, {"mimetype"}});
    ASSERT_TRUE(kept.ok);
    ASSERT_EQ(kept.chosen.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(kept.chosen[i].name, lists.own[i].name);
    EXPECT_EQ(kept.chosen[0].sourcePath, "own.zip");
    EXPECT_EQ(kept.chosen[2].sourcePath, "int.zip");
    EXPECT_EQ(kept.report, "\n    mimetype  -->  ORG"
                           "\n    b  -->  INT 001 002"
                           "\n    a  -->  INT 001 002");
    EXPECT_EQ(kept.tallies[0].entriesWon, 1u);
}

TEST(ChooseEntries, NamesKeepTheArchivesOwnBytes) {
    Lists lists;
    lists.own = {Entry("Dir\\A.txt", 50)};
    lists.first = lists.second = {Entry("dir/a.txt", 10)};
    const ChoiceResult result = ChooseEntries(lists.Candidates(false));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.chosen[0].sourcePath, "p1.zip");
    EXPECT_EQ(result.chosen[0].storedName, "Dir\\A.txt");
}

TEST(ChooseEntries, ReportEscapesNames) {
    Lists lists;
    lists.own = lists.first = lists.second = {Entry("evil\n/x  -->  ORG", 1)};
    const ChoiceResult result = ChooseEntries(lists.Candidates(false));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.report, "\n    evil\\n/x  -->  ORG  -->  ORG 001 002");
}

TEST(ChooseEntries, WithoutInternalCandidateNoIntMark) {
    Lists lists;
    lists.own = {Entry("a", 5)};
    lists.first = {Entry("a", 5)};
    lists.second = {Entry("a", 6)};
    const ChoiceResult result = ChooseEntries(lists.Candidates(false));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.report, "\n    a  -->  ORG 001");
}

struct FailureCase {
    const char* name;
    EntryList own;
    EntryList inPacker;
    const char* failure;
};

class ChooseFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ChooseFailureTest, FailsWholly) {
    Lists lists;
    lists.own = GetParam().own;
    lists.first = lists.second = GetParam().inPacker;
    const ChoiceResult result = ChooseEntries(lists.Candidates(false));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChooseFailureTest,
                         testing::Values(FailureCase{"missing",
                                                     {Entry("a", 1), Entry("b", 1)},
                                                     {Entry("a", 1)},
                                                     "候选压缩包缺少文件 001: b"},
                                         FailureCase{"only folders",
                                                     {Entry("d/", 0), Entry("e\\", 0)},
                                                     {},
                                                     "压缩包中没有文件"},
                                         FailureCase{"names equal but for case",
                                                     {Entry("Read.me", 1), Entry("READ.ME", 1)},
                                                     {Entry("Read.me", 1), Entry("READ.ME", 1)},
                                                     "压缩包中有重名文件: READ.ME"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(ChooseEntries, SortsStablyByFoldedName) {
    Lists lists;
    lists.own = {Entry("b.txt", 1), Entry("A.txt", 1), Entry("a\\x.TXT", 1), Entry("_u", 1)};
    lists.first =
        lists.second = {Entry("B.TXT", 1), Entry("a.txt", 1), Entry("A/X.txt", 1), Entry("_u", 1)};
    const ChoiceResult result = ChooseEntries(lists.Candidates(false));
    ASSERT_TRUE(result.ok);
    std::vector<std::string> order;
    for (const ChosenEntry& chosen : result.chosen)
        order.push_back(chosen.name);
    // Letters fold to small ones, so '_' (0x5F) sorts before them.
    EXPECT_EQ(order, (std::vector<std::string>{"_u", "A.txt", "a/x.TXT", "b.txt"}));
    EXPECT_GT(CompareEntryNames("Z", "_"), 0);
    EXPECT_GT(CompareEntryNames("\xc3\xa9", "z"), 0); // bytes compare unsigned
}

} // namespace
} // namespace tarvex
