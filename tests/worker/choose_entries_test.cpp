/*
 * Exercises ChooseEntries, which takes candidates in tie order (the archive's own entry list
 * first, then optional internal and packer lists, and possibly a new-content candidate) and, for
 * each file entry of the own list, picks the copy with the smallest compressed size whose content
 * it can check against the original. A tie goes to the earlier candidate, directory entries stay
 * the original's, and copies that fail a check appear as refusals in the report. The result
 * carries the chosen entries in sorted or kept order, one report line per file marking every
 * candidate at the best size, per-candidate tallies, and a failure message when the whole choice
 * fails. CompareEntryNames, the sort order, is checked last.
 */
#include "worker/choose_entries.h"

#include <gtest/gtest.h>
#include <map>

namespace tarvex {
namespace {

// Every entry built here claims 100 uncompressed bytes and, by default, CRC-32 7, so two entries
// of one name count as the same content; only compressedSize, the value compared between
// candidates, differs.
EntryHeader Entry(const std::string& name, std::uint64_t size, std::uint32_t crc = 7) {
    EntryHeader entry;
    entry.name = name;
    entry.method = MethodDeflate;
    entry.crc32 = crc;
    entry.compressedSize = size;
    entry.uncompressedSize = 100;
    return entry;
}

// Holds one entry list per candidate; the candidates from Candidates and the chosen entries point
// into it, so a Lists must outlive the choice made from it.
struct Lists {
    EntryList own, internal, first, second;
    // Builds candidates in tie order ORG, INT, 001, 002; leaving INT out shifts the indexes so
    // that 001 is candidate 1 and 002 is candidate 2, which is what tallies and
    // ChoiceOptions::refused count by.
    std::vector<Candidate> Candidates(bool withInternal = true) const {
        std::vector<Candidate> candidates{{"ORG", "own.zip", &own}};
        if (withInternal)
            candidates.push_back({"INT", "int.zip", &internal});
        candidates.push_back({"001", "p1.zip", &first});
        candidates.push_back({"002", "p2.zip", &second});
        return candidates;
    }
};

// Traced: a has 50, 40, 40, 45, so INT wins at 40 over 001 by order and both are marked; b has 10,
// 12, 11, 10, so ORG keeps it with 002 marked; c has 10, 10, 9, 9, so 001 wins with 002 marked.
TEST(ChooseEntries, SmallestWinsTiesKeepTheEarlierAndEveryBestIsMarked) {
    Lists lists;
    lists.own = {Entry("a", 50), Entry("b", 10), Entry("c", 10), Entry("d/", 0)};
    lists.internal = {Entry("a", 40), Entry("b", 12), Entry("c", 10)};
    lists.first = {Entry("a", 40), Entry("b", 11), Entry("c", 9)};
    lists.second = {Entry("a", 45), Entry("b", 10), Entry("c", 9)};
    const ChoiceResult result = ChooseEntries(lists.Candidates());
    ASSERT_TRUE(result.ok);
    // Each file gets a line of newline, four spaces, the name, the arrow, then the marks of every
    // candidate at the smallest size in candidate order; the directory d/ gets no line.
    EXPECT_EQ(result.report, "\n    a  -->  INT 001"
                             "\n    b  -->  ORG 002"
                             "\n    c  -->  001 002");
    // Chosen entries come out sorted by name, files and directories alike, so d/ is last.
    ASSERT_EQ(result.chosen.size(), 4u);
    EXPECT_EQ(result.chosen[0].sourcePath, "int.zip");
    EXPECT_EQ(result.chosen[1].sourcePath, "own.zip");
    EXPECT_EQ(result.chosen[2].sourcePath, "p1.zip");
    EXPECT_EQ(result.chosen[3].name, "d/"); // directory entries come along
    // Tallies follow candidate order, so index 1 is INT, which saves 50 - 40 = 10 bytes on a.
    EXPECT_EQ(result.tallies[1].entriesWon, 1u);
    EXPECT_EQ(result.tallies[1].bytesSaved, 10);
}

// Options that keep the own list's order and leave the named entries as the original has them.
ChoiceOptions KeepOrderWith(std::vector<std::string> keptAsTheyAre) {
    ChoiceOptions options;
    options.keepOrder = true;
    options.keptAsTheyAre = std::move(keptAsTheyAre);
    return options;
}

// Without options the result is sorted by folded name, so a comes first and mimetype, after
// meta-inf/, is fourth, taken from INT at 18 bytes against the original's 20.
TEST(ChooseEntries, FormatRulesKeepTheOrderAndEntriesAsTheyAre) {
    Lists lists;
    lists.own = {Entry("mimetype", 20), Entry("META-INF/", 0), Entry("b", 50), Entry("a", 50)};
    // The chained assignment gives INT, 001 and 002 identical lists, so every shared size ties and
    // INT wins by coming first.
    lists.internal = lists.first =
        lists.second = {Entry("mimetype", 18), Entry("a", 40), Entry("b", 40)};
    const ChoiceResult sorted = ChooseEntries(lists.Candidates());
    ASSERT_TRUE(sorted.ok);
    EXPECT_EQ(sorted.chosen[0].name, "a");
    EXPECT_EQ(sorted.chosen[3].sourcePath, "int.zip"); // the smaller mimetype wins

    // With the order kept, chosen follows the own list entry by entry; mimetype stays the
    // original's although INT is smaller, its report line marks only ORG, and that counts as a win
    // for ORG in tallies[0].
    const ChoiceResult kept = ChooseEntries(lists.Candidates(), KeepOrderWith({"mimetype"}));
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

// Matching treats a backslash as a slash but keeps letter case: Dir\A.txt matches Dir/A.txt and
// dir/a.txt matches dir/a.txt, each 001 copy winning over the same 002 copy by order.
TEST(ChooseEntries, NamesMatchExactlyAndTheOriginalEntryComesAlong) {
    Lists lists;
    // Names that differ only in letter case are two files, as on Linux.
    lists.own = {Entry("Dir\\A.txt", 50), Entry("dir/a.txt", 50)};
    lists.first = lists.second = {Entry("dir/a.txt", 10, 7), Entry("Dir/A.txt", 20)};
    const ChoiceResult result = ChooseEntries(lists.Candidates(false));
    ASSERT_TRUE(result.ok) << result.failure;
    ASSERT_EQ(result.chosen.size(), 2u);
    // The two names sort as equal once folded, and the stable sort keeps the own list's order.
    EXPECT_EQ(result.chosen[0].sourcePath, "p1.zip");
    // header points into the winning list and original into the own list; candidate indexes the
    // candidates vector and entry the own list, so the second chosen entry is own[1].
    EXPECT_EQ(result.chosen[0].header, &lists.first[1]);
    EXPECT_EQ(result.chosen[0].original, &lists.own[0]);
    EXPECT_EQ(result.chosen[0].candidate, 1u);
    EXPECT_EQ(result.chosen[1].header, &lists.first[0]);
    EXPECT_EQ(result.chosen[1].entry, 1u);
}

struct RefusalCase {
    const char* name;
    EntryHeader packed; // the first packer's entry, smaller than the original's
    const char* report;
};

// Builds entry f with the given method, flags, CRC-32, uncompressed size and compressed size, so
// that any of these can be made to differ from an original built by Entry.
EntryHeader Changed(std::uint16_t method, std::uint16_t flags, std::uint32_t crc,
                    std::uint64_t size, std::uint64_t compressed) {
    EntryHeader entry = Entry("f", compressed, crc);
    entry.method = method;
    entry.flags = flags;
    entry.uncompressedSize = size;
    return entry;
}

class ChooseRefusalTest : public testing::TestWithParam<RefusalCase> {};

// 001's entry is the smallest at 10 bytes but fails a check, so 002 at 40 wins; a refused
// candidate gets no mark and is named with its reason in parentheses after the marks.
TEST_P(ChooseRefusalTest, OnlyTheSameContentMayWin) {
    Lists lists;
    lists.own = {Entry("f", 50)};
    lists.first = {GetParam().packed};
    lists.second = {Entry("f", 40)};
    const ChoiceResult result = ChooseEntries(lists.Candidates(false));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.chosen[0].sourcePath, "p2.zip");
    EXPECT_EQ(result.report,
              std::string("\n    f  -->  002  (拒绝 001: ") + GetParam().report + ")");
}

// Cases: another CRC-32; another uncompressed size; a stored entry whose 10 stored bytes cannot be
// the 100 it claims; method 14, which the checks cannot verify; and the encryption flag, which
// gets that same reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseRefusalTest,
    testing::Values(
        RefusalCase{"other_crc", Changed(MethodDeflate, 0, 8, 100, 10), "CRC-32 与原文件不同"},
        RefusalCase{"other_size", Changed(MethodDeflate, 0, 7, 99, 10), "大小与原文件不同"},
        RefusalCase{"stored_sizes_differ", Changed(MethodStored, 0, 7, 100, 10),
                    "大小与原文件不同"},
        RefusalCase{"lzma", Changed(14, 0, 7, 100, 10), "压缩方式无法校验"},
        RefusalCase{"encrypted", Changed(MethodDeflate, FlagEncrypted, 7, 100, 10),
                    "压缩方式无法校验"}),
    [](const auto& info) { return std::string(info.param.name); });

// The deep mode's candidate: new content for some entries, with its own
// CRC-32 and sizes, last in tie order.
struct NewContentCase {
    const char* name;
    EntryHeader own;    // the archive's entry "f"
    EntryHeader deep;   // the candidate's entry "f"
    const char* source; // where f's data comes from
    bool newContent;    // the chosen entry says so
    const char* report;
};

// A stored entry has equal compressed and uncompressed sizes, as storing requires.
EntryHeader Stored(const std::string& name, std::uint64_t size, std::uint32_t crc = 7) {
    EntryHeader entry = Entry(name, size, crc);
    entry.method = MethodStored;
    entry.uncompressedSize = size;
    return entry;
}

class ChooseNewContentTest : public testing::TestWithParam<NewContentCase> {};

// The third candidate is flagged as new content and given a kinds map; it may lack g without
// failing, while 001 must hold every file, and a win by it is marked with its kind after its mark,
// here DEP PNG.
TEST_P(ChooseNewContentTest, TakesPartByItsOwnRules) {
    Lists lists;
    lists.own = {GetParam().own, Entry("g", 50)};
    lists.first = {Entry("f", 45), Entry("g", 40)};
    lists.second = {GetParam().deep}; // it lacks g: no part there
    const std::map<std::string, std::string> kinds{{"f", "PNG"}};
    std::vector<Candidate> candidates{{"ORG", "own.zip", &lists.own},
                                      {"001", "p1.zip", &lists.first},
                                      {"DEP", "deep.zip", &lists.second, true, &kinds}};
    const ChoiceResult result = ChooseEntries(candidates);
    ASSERT_TRUE(result.ok) << result.failure;
    ASSERT_EQ(result.chosen.size(), 2u);
    EXPECT_EQ(result.chosen[0].sourcePath, GetParam().source);
    EXPECT_EQ(result.chosen[0].newContent, GetParam().newContent);
    EXPECT_EQ(result.chosen[1].sourcePath, "p1.zip");
    EXPECT_FALSE(result.chosen[1].newContent);
    EXPECT_EQ(result.report, std::string(GetParam().report) + "\n    g  -->  001");
}

// Traced: DEP's 30 bytes beat 001's 45 despite its other CRC-32 and size; a stored original takes
// only a stored DEP entry, while 001's deflated 45 may still replace it; method and stored-size
// checks still apply to DEP; and at 45 against 45 the earlier 001 wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseNewContentTest,
    testing::Values(
        // Its CRC-32 and sizes are its own: not refused for them.
        NewContentCase{"other_crc_and_size", Entry("f", 50), Changed(MethodDeflate, 0, 9, 80, 30),
                       "deep.zip", true, "\n    f  -->  DEP PNG"},
        NewContentCase{"stored_stays_stored", Stored("f", 100), Stored("f", 30, 9), "deep.zip",
                       true, "\n    f  -->  DEP PNG"},
        NewContentCase{"stored_not_deflated", Stored("f", 100),
                       Changed(MethodDeflate, 0, 9, 80, 20), "p1.zip", false,
                       "\n    f  -->  001  (拒绝 DEP: 原条目为存储方式, 只能由存储的条目代替)"},
        NewContentCase{"method_checked", Entry("f", 50), Changed(14, 0, 9, 80, 20), "p1.zip", false,
                       "\n    f  -->  001  (拒绝 DEP: 压缩方式无法校验)"},
        NewContentCase{"stored_sizes_checked", Entry("f", 50), Changed(MethodStored, 0, 9, 80, 20),
                       "p1.zip", false, "\n    f  -->  001  (拒绝 DEP: 大小与原文件不同)"},
        // On equal sizes the original content wins.
        NewContentCase{"tie_keeps_the_original_content", Entry("f", 50),
                       Changed(MethodDeflate, 0, 9, 80, 45), "p1.zip", false,
                       "\n    f  -->  001 DEP PNG"}),
    [](const auto& info) { return std::string(info.param.name); });

// mimetype, kept as it is, stays ORG although DEP has 10 bytes; f's DEP copy is refused from
// outside, leaving ORG and 001 tied at 50, so ORG keeps it and no chosen entry is new content.
TEST(ChooseEntries, NewContentGivesWayToEntriesKeptAsTheyAreAndToRefusals) {
    Lists lists;
    lists.own = {Entry("mimetype", 50), Entry("f", 50)};
    lists.first = {Entry("mimetype", 50), Entry("f", 50)};
    lists.second = {Entry("mimetype", 10, 9), Entry("f", 10, 9)};
    std::vector<Candidate> candidates{{"ORG", "own.zip", &lists.own},
                                      {"001", "p1.zip", &lists.first},
                                      {"DEP", "deep.zip", &lists.second, true}};
    ChoiceOptions options = KeepOrderWith({"mimetype"});
    // {2, 1, ...} names candidate 2, DEP, and own entry 1, f.
    options.refused = {{2, 1, "bad"}}; // the final test found f wrong
    const ChoiceResult result = ChooseEntries(candidates, options);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.chosen[0].sourcePath, "own.zip");
    EXPECT_EQ(result.chosen[1].sourcePath, "own.zip");
    EXPECT_FALSE(result.chosen[0].newContent || result.chosen[1].newContent);
    EXPECT_EQ(result.report, "\n    mimetype  -->  ORG"
                             "\n    f  -->  ORG 001  (拒绝 DEP: bad)");
}

// A stored archive inside the archive stays stored: a deflated candidate
// entry, however small, is passed over; a stored one may win.
TEST(ChooseEntries, EntriesKeptStoredTakeOnlyStoredEntries) {
    // inner.zip: 001's deflated 60 is refused and 002's stored 100 only ties the original, so ORG
    // keeps it; other.bin is not in keptStored, so 001's deflated 60 replaces its stored original.
    Lists lists;
    lists.own = {Stored("inner.zip", 100), Stored("other.bin", 100)};
    lists.first = {Entry("inner.zip", 60), Entry("other.bin", 60)};
    lists.second = {Stored("inner.zip", 100), Entry("other.bin", 70)};
    ChoiceOptions options;
    options.keptStored = {"inner.zip"};
    const ChoiceResult result = ChooseEntries(lists.Candidates(false), options);
    ASSERT_TRUE(result.ok) << result.failure;
    EXPECT_EQ(result.chosen[0].sourcePath, "own.zip");
    EXPECT_EQ(result.chosen[1].sourcePath, "p1.zip");
    EXPECT_EQ(result.report,
              "\n    inner.zip  -->  ORG 002  (拒绝 001: 原条目为存储方式, 只能由存储的条目代替)"
              "\n    other.bin  -->  001");
}

// {1, 1, ...} refuses 001's b, so 002 at 20 is the next smallest, while a, not refused, still goes
// to 001 at 10.
TEST(ChooseEntries, AnEntryRefusedAfterAssemblyGivesWayToTheNextSmallest) {
    Lists lists;
    lists.own = {Entry("a", 50), Entry("b", 50)};
    lists.first = {Entry("a", 10), Entry("b", 10)};
    lists.second = {Entry("a", 20), Entry("b", 20)};
    ChoiceOptions options;
    options.refused = {{1, 1, "bad"}};
    const ChoiceResult result = ChooseEntries(lists.Candidates(false), options);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.chosen[0].candidate, 1u);
    EXPECT_EQ(result.chosen[1].candidate, 2u);
    EXPECT_EQ(result.report, "\n    a  -->  001"
                             "\n    b  -->  002  (拒绝 001: bad)");
}

// The newline in the name comes out as a backslash and n, so each file stays on one report line;
// the arrow inside the name is left as it is.
TEST(ChooseEntries, ReportEscapesNames) {
    Lists lists;
    lists.own = lists.first = lists.second = {Entry("evil\n/x  -->  ORG", 1)};
    const ChoiceResult result = ChooseEntries(lists.Candidates(false));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.report, "\n    evil\\n/x  -->  ORG  -->  ORG 001 002");
}

// 002 at 6 is larger than 5, so only ORG and 001 are marked, and with no internal candidate no INT
// mark appears.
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

// Both packer lists get the same entries, so in the missing case 001 is the one named as lacking
// b.
TEST_P(ChooseFailureTest, FailsWholly) {
    Lists lists;
    lists.own = GetParam().own;
    lists.first = lists.second = GetParam().inPacker;
    const ChoiceResult result = ChooseEntries(lists.Candidates(false));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, GetParam().failure);
}

// A packer lacking b fails naming the candidate and file; an own list of directories only, ending
// in a slash or a backslash, has no files; d/x and d\x count as one name, so that own list holds a
// duplicate.
INSTANTIATE_TEST_SUITE_P(Cases, ChooseFailureTest,
                         testing::Values(FailureCase{"missing",
                                                     {Entry("a", 1), Entry("b", 1)},
                                                     {Entry("a", 1)},
                                                     "候选压缩包缺少文件 001: b"},
                                         FailureCase{"only folders",
                                                     {Entry("d/", 0), Entry("e\\", 0)},
                                                     {},
                                                     "压缩包中没有文件"},
                                         FailureCase{"names equal but for the separator",
                                                     {Entry("d/x", 1), Entry("d\\x", 1)},
                                                     {Entry("d/x", 1)},
                                                     "压缩包中有重名文件: d/x"}),
                         [](const auto& info) {
                             // GoogleTest test names allow only letters, digits and underscores,
                             // so spaces become underscores.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The backslash entry is reported as a/x.TXT, and after folding a.txt sorts before a/x.txt because
// '.' is below '/'.
TEST(ChooseEntries, SortsStablyByFoldedName) {
    Lists lists;
    lists.own = {Entry("b.txt", 1), Entry("A.txt", 1), Entry("a\\x.TXT", 1), Entry("_u", 1)};
    lists.first =
        lists.second = {Entry("b.txt", 1), Entry("A.txt", 1), Entry("a/x.TXT", 1), Entry("_u", 1)};
    const ChoiceResult result = ChooseEntries(lists.Candidates(false));
    ASSERT_TRUE(result.ok);
    std::vector<std::string> order;
    for (const ChosenEntry& chosen : result.chosen)
        order.push_back(chosen.name);
    // Letters fold to small ones, so '_' (0x5F) sorts before them.
    EXPECT_EQ(order, (std::vector<std::string>{"_u", "A.txt", "a/x.TXT", "b.txt"}));
    // keepOrder alone keeps the own list's order with no entry kept as it is.
    ChoiceOptions kept;
    kept.keepOrder = true;
    order.clear();
    for (const ChosenEntry& chosen : ChooseEntries(lists.Candidates(false), kept).chosen)
        order.push_back(chosen.name);
    EXPECT_EQ(order, (std::vector<std::string>{"b.txt", "A.txt", "a/x.TXT", "_u"}));
    // Z folds to z, which is above '_'; a byte above 0x7F compares above 'z' because bytes are
    // compared unsigned.
    EXPECT_GT(CompareEntryNames("Z", "_"), 0);
    EXPECT_GT(CompareEntryNames("\xc3\xa9", "z"), 0); // bytes compare unsigned
}

} // namespace
} // namespace tarvex
