#include "string_table.h"
#include "support/test_support.h"
#include "worker/result_log.h"
#include "worker/stage_log.h"
#include "worker/worker_observer.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {
namespace {

struct StatisticsCase {
    StatisticsValues values;
    const char* text;
};

class StatisticsTextTest : public testing::TestWithParam<StatisticsCase> {};

TEST_P(StatisticsTextTest, ComposesTheLine) {
    EXPECT_EQ(StatisticsText(GetParam().values, ","), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatisticsTextTest,
    testing::Values(
        StatisticsCase{
            {0, 0, 0, 0, 0},
            "剩余文件: 0  |  完成: 0%  |  估计剩余时间: 00:00:00  |  节约字节: 0 (0.0%)"},
        StatisticsCase{
            {3, 10, 1234567, 3725, 10000000},
            "剩余文件: 7  |  完成: 30%  |  估计剩余时间: 01:02:05  |  节约字节: 1,234,567 (12.3%)"},
        StatisticsCase{
            {0, 1, 0, 1048576 >> 16, 0},
            "剩余文件: 1  |  完成: 0%  |  估计剩余时间: 00:00:16  |  节约字节: 0 (0.0%)"},
        StatisticsCase{
            {1, 3, -12, 360000, 12000},
            "剩余文件: 2  |  完成: 33%  |  估计剩余时间: 100:00:00  |  节约字节: -12 (-0.1%)"},
        StatisticsCase{{1, 1, 3000000000LL, 0, 6000000000ULL},
                       "剩余文件: 0  |  完成: 100%  |  估计剩余时间: 00:00:00  |  节约字节: "
                       "3,000,000,000 (50.0%)"},
        // Counted in bytes of content, inside archives too; no estimate
        // before anything is done.
        StatisticsCase{{0, 2, 0, std::nullopt, 0, 0, 5000000000ULL},
                       "剩余文件: 2  |  完成: 0%  |  节约字节: 0 (0.0%)"},
        StatisticsCase{{1, 2, 10, 90, 100, 4990000000ULL, 5000000000ULL},
                       "剩余文件: 1  |  完成: 99%  |  估计剩余时间: 00:01:30  |  节约字节: 10 "
                       "(10.0%)"}),
    [](const auto& row) {
        const StatisticsValues& values = row.param.values;
        return std::to_string(values.done) + "_of_" + std::to_string(values.total) + "_" +
               std::to_string(row.index);
    });

TEST(StatisticsText, EstimateNeedsWorkDone) {
    EXPECT_EQ(EstimateSecondsLeft(0, 100, 50.0), std::nullopt);
    EXPECT_EQ(EstimateSecondsLeft(25, 100, 10.0), 30u);
    EXPECT_EQ(EstimateSecondsLeft(100, 100, 10.0), 0u);
}

TEST(ResultLog, EntryTexts) {
    EXPECT_EQ(ResultLog::SkipEntry("SKIPPED-R", "/a.zip", "文件已跳过. 它是只读属性的."),
              "SKIPPED-R: /a.zip -> 文件已跳过. 它是只读属性的.\n");
    EXPECT_EQ(ResultLog::ErrorEntry("/b.zip", "解压缩文件失败"),
              "错误: /b.zip -> 解压缩文件失败\n");
    EXPECT_EQ(ResultLog::DoneEntry("/c.zip", "1,024", "\n    x  -->  ORG"),
              "/c.zip (1,024)\n    x  -->  ORG");
    EXPECT_EQ(ResultLog::TotalEntry("你总共节约了 5 字节."), "\n你总共节约了 5 字节.\n--------");
}

class NoHost : public ArchiveHost {
  public:
    void SetAction(const std::string&) override {}
    void AddRow(std::size_t, const std::string&, const std::string&, const std::string&) override {}
    bool StopSeen() override { return false; }
};

// One text for every road's time-out and left-out candidate, in the user's
// language: under English a ZOP time-out reads in English whatever the file.
TEST(StageLog, CandidatesEndedOrLeftOutReadInTheShownLanguage) {
    test::TempFolder folder;
    AppSettings settings;
    RunControl control;
    NoHost host;
    ResultLog log;
    ASSERT_TRUE(log.Open(folder.Path()));
    ScratchLayout scratch;
    RunRecord record;
    RunStatistics statistics;
    StageEnvironment environment{settings, control, host, log, scratch, record, statistics};
    SetShownLanguage(Language::English);
    for (const char* path : {"/a.zip", "/b.gz"}) {
        ArchiveJob job;
        job.path = path;
        NoteTimeOut(job, environment, "ZOP", std::chrono::milliseconds(1500));
        NoteLeftOut(job, environment, "BLK", Shown(IDS_REASON_OUT_OF_MEMORY));
    }
    SetShownLanguage(Language::Chinese);
    log.Close();
    const std::string text = test::WithoutTimes(test::ReadFile(folder / "tarvex.log"));
    for (const std::string path : {"/a.zip", "/b.gz"}) {
        EXPECT_NE(text.find("TIMED OUT: " + path +
                            " -> ZOP was ended after 1.5 processor seconds and left out of the choice\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string(EnglishText(IDS_LEFT_OUT)) + ": " + path + " -> BLK"),
                  std::string::npos)
            << text;
    }
}

TEST(ResultLog, NamesCannotForgeLines) {
    EXPECT_EQ(ResultLog::Escape("a\nb\\c\x07\td\xe6\x96\x87"), "a\\nb\\\\c\\x07\\td\xe6\x96\x87");
    EXPECT_EQ(ResultLog::ErrorEntry("/x\n错误: forged", "m"), "错误: /x\\n错误: forged -> m\n");
}

TEST(ResultLog, EveryLineAfterItsTime) {
    EXPECT_EQ(ResultLog::Stamped("\na\n  b\n\n--------", "T "), "\nT a\nT   b\n\nT --------");
    test::TempFolder folder;
    ResultLog log;
    ASSERT_TRUE(log.Open(folder.Path()));
    log.WriteEntry(ResultLog::DoneEntry("/c.zip", "1", "\n    x  -->  ORG"));
    log.Close();
    EXPECT_TRUE(std::regex_match(test::ReadFile(folder / "tarvex.log"),
                                 std::regex("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
                                            "[^\n]+\n){2}")))
        << test::ReadFile(folder / "tarvex.log");
}

// Entries of 100 bytes and a cap of 350: three fit in one file, the fourth
// starts a new one. Every case writes entries 0..9 through the logs named
// in `writers` (two logs are two runs sharing the folder).
struct RotationCase {
    const char* name;
    const char* writers; // which log writes entry i: 'a' or 'b'
    const char* planted; // what stands at tarvex.log.2.gz before: "", "link", "folder"
    int kept;            // older logs kept
    const char* log;     // the entries the log then holds
    const char* older;   // and tarvex.log.1.gz, .2.gz, .3.gz ("-": none, or no file)
};

class LogRotationTest : public testing::TestWithParam<RotationCase> {};

std::string Numbers(const std::string& text) {
    std::string numbers;
    for (std::size_t at = text.find("entry "); at != std::string::npos;
         at = text.find("entry ", at + 1))
        numbers += text[at + 6];
    return numbers;
}

TEST_P(LogRotationTest, KeepsOlderLogsCompressedAndLosesNoEntryOfTheNewest) {
    const RotationCase& c = GetParam();
    test::TempFolder folder;
    const std::string second = folder / "tarvex.log.2.gz";
    const std::string victim = folder / "victim";
    test::WriteFile(victim, "keep");
    if (std::string(c.planted) == "link") {
        ASSERT_EQ(symlink(victim.c_str(), second.c_str()), 0);
    } else if (std::string(c.planted) == "folder") {
        ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
        test::WriteFile(second + "/inside", "x"); // a folder no rename replaces
    }
    ResultLog a;
    ResultLog b;
    ASSERT_TRUE(a.Open(folder.Path(), 350, c.kept));
    ASSERT_TRUE(b.Open(folder.Path(), 350, c.kept));
    for (int i = 0; i < 10; ++i) {
        // 20 bytes of time stamp, the text and the line feed: 100 bytes.
        const std::string entry = "entry " + std::to_string(i) + std::string(72, '.');
        (c.writers[i] == 'a' ? a : b).WriteEntry(entry);
    }
    a.Close();
    b.Close();
    EXPECT_EQ(Numbers(test::ReadFile(folder / "tarvex.log")), c.log);
    std::string older;
    for (int k = 1; k <= 3; ++k) {
        const std::string path = folder / ("tarvex.log." + std::to_string(k) + ".gz");
        struct stat status {};
        const bool file = lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        older += (k > 1 ? "|" : "") +
                 (file ? Numbers(test::ShellOutput("zcat " + test::Quote(path))) : "-");
    }
    EXPECT_EQ(older, c.older);
    EXPECT_EQ(test::ReadFile(victim), "keep");
    EXPECT_EQ(test::ShellOutput("ls " + test::Quote(folder.Path()) + " | grep rotating"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogRotationTest,
    testing::Values(
        RotationCase{"OneRun", "aaaaaaaaaa", "", 5, "9", "678|345|012"},
        // The run that did not rotate writes into the new log, not
        // into the older one it still had open.
        RotationCase{"TwoRunsTakingTurns", "ababababab", "", 5, "9", "678|345|012"},
        RotationCase{"TwoRunsOneAfterTheOther", "aaaaabbbbb", "", 5, "9", "678|345|012"},
        // The oldest beyond the number kept is dropped.
        RotationCase{"TwoKept", "aaaaaaaaaa", "", 2, "9", "678|345|-"},
        // A link planted at a rotated name is replaced, never followed.
        RotationCase{"LinkAtARotatedName", "aaaaaaaaaa", "link", 5, "9", "678|345|012"},
        // A folder at a rotated name moves on with the logs: none is lost.
        RotationCase{"FolderAtARotatedName", "aaaaaaaaaa", "folder", 5, "9", "678|345|012"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tarvex
