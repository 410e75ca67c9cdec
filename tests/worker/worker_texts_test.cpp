#include "worker/result_log.h"
#include "worker/worker_observer.h"

#include <gtest/gtest.h>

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
                       "(10.0%)"}));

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

TEST(ResultLog, NamesCannotForgeLines) {
    EXPECT_EQ(ResultLog::Escape("a\nb\\c\x07\td\xe6\x96\x87"), "a\\nb\\\\c\\x07\\td\xe6\x96\x87");
    EXPECT_EQ(ResultLog::ErrorEntry("/x\n错误: forged", "m"), "错误: /x\\n错误: forged -> m\n");
}

} // namespace
} // namespace tarvex
