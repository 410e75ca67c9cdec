// The terminal front end's pure parts: the command line, --files-from lists,
// the JSON rows and the status lines.
#include "cli/cli_options.h"
#include "cli/json_row.h"
#include "cli/ordered_observer.h"
#include "cli/path_list.h"
#include "cli/terminal_observer.h"
#include "support/test_support.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace tarvex {
namespace {

// One table row: when `error` is empty the parse must succeed and every field below is compared;
// otherwise only the error text is checked and the remaining fields are ignored.
struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string error; // a part of the expected error; empty: none
    unsigned jobs;
    std::string config;
    std::string workFolder;
    std::string filesFrom;
    std::vector<std::string> paths;
};

class CliOptionsTest : public testing::TestWithParam<OptionsCase> {};

// Checks the error as a substring, so a case names only the telling part, such as "needs a value",
// and the parser may add more around it.
TEST_P(CliOptionsTest, Parses) {
    const OptionsCase& c = GetParam();
    const CliOptions options = ParseCliOptions(c.arguments);
    if (!c.error.empty()) {
        EXPECT_NE(options.error.find(c.error), std::string::npos) << options.error;
        return;
    }
    // Successful cases that pass no --jobs expect 0, so jobs stays 0 when the option is absent.
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.jobs, c.jobs);
    EXPECT_EQ(options.configFile, c.config);
    EXPECT_EQ(options.workFolder, c.workFolder);
    EXPECT_EQ(options.filesFrom, c.filesFrom);
    EXPECT_EQ(options.paths, c.paths);
}

// The lambda turns each case's name into the test name, so every name must be unique and a valid
// identifier. ZeroJobs and HugeJobs show that --jobs takes only a positive number that fits
// `unsigned`.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliOptionsTest,
    testing::Values(
        OptionsCase{"Paths", {"a.zip", "-", "dir"}, "", 0, "", "", "", {"a.zip", "-", "dir"}},
        OptionsCase{"ValuesApartAndJoined",
                    {"--jobs", "3", "--config=c.ini", "--work-dir", "w", "--files-from=-", "x"},
                    "",
                    3,
                    "c.ini",
                    "w",
                    "-",
                    {"x"}},
        OptionsCase{"ShortJobs", {"-j", "2", "a"}, "", 2, "", "", "", {"a"}},
        OptionsCase{"AfterDoubleDash", {"--", "--jobs", "-q"}, "", 0, "", "", "", {"--jobs", "-q"}},
        OptionsCase{"MissingValue", {"a", "--work-dir"}, "needs a value", 0, "", "", "", {}},
        OptionsCase{"ZeroJobs", {"--jobs", "0"}, "--jobs needs a number", 0, "", "", "", {}},
        OptionsCase{"JobsNotANumber", {"--jobs=2x"}, "--jobs needs a number", 0, "", "", "", {}},
        OptionsCase{
            "HugeJobs", {"--jobs", "99999999999"}, "--jobs needs a number", 0, "", "", "", {}},
        OptionsCase{"Unknown", {"--jobsx"}, "unknown option: --jobsx", 0, "", "", "", {}},
        // As getopt_long takes them: values joined to short options, long
        // options with '=' or apart, options after the paths, "--" ending them.
        OptionsCase{"JoinedShortValue", {"-j2", "a"}, "", 2, "", "", "", {"a"}},
        OptionsCase{"LongValueJoined", {"--jobs=2", "a"}, "", 2, "", "", "", {"a"}},
        OptionsCase{"OptionsAfterPaths", {"a", "-j", "4", "b"}, "", 4, "", "", "", {"a", "b"}},
        OptionsCase{"BundledWithValue", {"-qnj3", "a"}, "", 3, "", "", "", {"a"}},
        OptionsCase{"DashIsAPath", {"-", "-j1"}, "", 1, "", "", "", {"-"}},
        OptionsCase{"DashDashKeepsDashes",
                    {"-j2", "--", "-q", "--", "x"},
                    "",
                    2,
                    "",
                    "",
                    "",
                    {"-q", "--", "x"}},
        OptionsCase{"MissingShortValue", {"a", "-j"}, "option -j needs a value", 0, "", "", "", {}},
        OptionsCase{"UnknownShort", {"-qx"}, "unknown option: -x", 0, "", "", "", {}},
        OptionsCase{
            "EmptyOutput", {"-o", "", "a"}, "--output-dir needs a folder", 0, "", "", "", {}},
        OptionsCase{"TwoPresets", {"--fast", "--max"}, "exclude each other", 0, "", "", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A repeated preset is accepted ("--fast --fast" gives Fast), while two different presets fail in
// TwoPresets. "-oout" takes the rest of the bundle as the -o folder.
TEST(CliOptions, Switches) {
    const CliOptions options = ParseCliOptions({"--json", "-n", "--stats", "-q"});
    EXPECT_TRUE(options.json && options.dryRun && options.stats && options.quiet);
    EXPECT_TRUE(ParseCliOptions({"--dry-run"}).dryRun);
    const CliOptions bundled = ParseCliOptions({"-qnr", "--keep-order", "--max", "-oout", "a"});
    EXPECT_TRUE(bundled.quiet && bundled.dryRun && bundled.recursive && bundled.keepOrder);
    EXPECT_EQ(bundled.preset, CliPreset::Maximum);
    EXPECT_EQ(bundled.outputFolder, "out");
    EXPECT_EQ(ParseCliOptions({"--output-dir=o", "--fast"}).outputFolder, "o");
    EXPECT_EQ(ParseCliOptions({"--output-dir", "o", "--fast", "--fast"}).preset, CliPreset::Fast);
    EXPECT_FALSE(ParseCliOptions({"a"}).recursive);
    EXPECT_TRUE(ParseCliOptions({"a", "--deep"}).deep);
    EXPECT_FALSE(ParseCliOptions({"a"}).deep);
    EXPECT_NE(CliUsage().find("--deep"), std::string::npos);
}

// With no NUL in the text, names are split by lines and empty lines are dropped. Once a NUL
// appears, NUL alone separates names, and a newline inside a name is kept.
TEST(PathList, NulSeparatedWinsOverLines) {
    using Paths = std::vector<std::string>;
    EXPECT_EQ(SplitPathList("a.zip\nb c.zip\n\nd.zip"), (Paths{"a.zip", "b c.zip", "d.zip"}));
    // The view of 13 bytes is needed because the literal holds NULs. It ends at "c.zip", so a last
    // name without a closing NUL is still kept.
    EXPECT_EQ(SplitPathList(std::string_view("a\nb.zip\0c.zip\0", 13)),
              (Paths{"a\nb.zip", "c.zip"}));
    // Empty input yields no paths, not one empty path.
    EXPECT_EQ(SplitPathList(""), Paths{});
    // CR LF line ends: one CR per line is the line end's; NUL-separated
    // names keep theirs.
    EXPECT_EQ(SplitPathList("a.zip\r\nb\r.zip\r\n\r\nc.zip\r\r\nd.zip\r"),
              (Paths{"a.zip", "b\r.zip", "c.zip\r", "d.zip"}));
    // In the line case above, "d.zip\r" at the very end loses its CR as a line end. Here the 7
    // bytes "a.zip\r\0" are NUL-separated, so the CR stays in the name.
    EXPECT_EQ(SplitPathList(std::string_view("a.zip\r\0", 7)), Paths{"a.zip\r"});
}

// ReadPathList appends to the paths it is given, so "given.zip" stays first. A missing file
// returns false.
TEST(PathList, ReadsFilesAndRefusesMissingOnes) {
    test::TempFolder folder;
    test::WriteFile(folder / "list", "one.zip\ntwo.zip\n");
    std::vector<std::string> paths{"given.zip"};
    ASSERT_TRUE(ReadPathList(folder / "list", paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"given.zip", "one.zip", "two.zip"}));
    EXPECT_FALSE(ReadPathList(folder / "missing", paths));
}

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsBytesRecoverable) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain/a.zip", "\"plain/a.zip\""},
        {"q\"b\\s", "\"q\\\"b\\\\s\""},
        {"line\nfeed\ttab\x01\x7f", "\"line\\nfeed\\ttab\\u0001\\u007f\""},
        {"中文.zip", "\"中文.zip\""},
        {"bad\xff\xc3(", "\"bad\\udcff\\udcc3(\""},    // invalid bytes
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""}, // an encoded surrogate is not UTF-8
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // four bytes, valid
        {"cut\xe4\xb8", "\"cut\\udce4\\udcb8\""},
    };
    for (const auto& [bytes, json] : cases)
        EXPECT_EQ(JsonString(bytes), json) << bytes;
}

// Failed maps to "error". `saved` is bytes before minus after: 1000 − 1000 = 0, then 1000 − 900 =
// 100. Seconds are written with three decimals. The Done row leaves out "message" even though
// report.message is still set, and it places queue_index right after path.
TEST(JsonRow, HoldsEveryField) {
    ArchiveReport report;
    report.path = "/a \"b\".zip";
    report.state = ArchiveState::Failed;
    report.bytesBefore = 1000;
    report.bytesAfter = 1000;
    report.seconds = 1.25;
    report.message = "解压缩文件失败";
    EXPECT_EQ(JsonRow(report, false),
              "{\"path\":\"/a \\\"b\\\".zip\",\"status\":\"error\",\"bytes_before\":1000,"
              "\"bytes_after\":1000,\"saved\":0,\"winners\":{},\"seconds\":1.250,"
              "\"dry_run\":false,\"message\":\"解压缩文件失败\"}");
    report.state = ArchiveState::Done;
    report.bytesAfter = 900;
    report.winners = {{"ORG", 1}, {"LDF", 2}};
    report.index = 4; // an archive of the queue names its place there
    report.queued = true;
    EXPECT_EQ(JsonRow(report, true),
              "{\"path\":\"/a "
              "\\\"b\\\".zip\",\"queue_index\":4,\"status\":\"done\",\"bytes_before\":1000,"
              "\"bytes_after\":900,\"saved\":100,\"winners\":{\"ORG\":1,\"LDF\":2},"
              "\"seconds\":1.250,\"dry_run\":true}");
}

// Deleter that lets unique_ptr close the temporary files at the end of each loop pass.
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Flushes first so buffered writes reach the file, then rewinds so reading starts from the first
// byte.
std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
        text += static_cast<char>(c);
    return text;
}

// Two slots at work: on a terminal each has its action line and the bar
// counts the bytes both got through; anywhere else no progress is written.
TEST(StatusLines, OneActionLinePerSlotAndTheBarInBytes) {
    for (const bool interactive : {true, false}) {
        // tmpfile gives real FILE streams that the observer writes to and that Contents can read
        // back.
        const std::unique_ptr<std::FILE, CloseFile> out(std::tmpfile());
        const std::unique_ptr<std::FILE, CloseFile> err(std::tmpfile());
        TerminalObserver terminal(out.get(), err.get(), false, interactive);
        // The bar reads 75% because the slots report 100 and 650 bytes, and (100 + 650) / 1000 =
        // 0.75. That fills 18 of the bar's 24 cells with '#'.
        OrderedObserver ordered(terminal, 2, 1000, 2);
        ordered.Slot(0).SetActionLine("packing a.zip");
        ordered.Slot(1).SetActionLine("packing b.zip");
        StatisticsValues values;
        values.workDone = 100;
        ordered.Slot(0).ShowStatistics(values);
        values.workDone = 650;
        ordered.Slot(1).ShowStatistics(values);
        const std::string status = Contents(err.get());
        // Without a terminal, nothing at all goes to the status stream.
        if (!interactive) {
            EXPECT_EQ(status, "");
            continue;
        }
        // Each redraw writes both action lines again, so rfind picks the last one. "\r\x1b[2K"
        // returns to the line start and erases the line before writing.
        const std::string last = status.substr(status.rfind("\r\x1b[2Kpacking a.zip\n"));
        EXPECT_TRUE(last.starts_with("\r\x1b[2Kpacking a.zip\n\r\x1b[2Kpacking b.zip\n\x1b[2K["
                                     "##################      ] 0/2  剩余文件: 2  |  完成: 75%"))
            << last;
        // The block is three lines: two action lines and the bar. "\x1b[2A" moves the cursor up
        // two lines so the next redraw overwrites the block in place.
        EXPECT_TRUE(last.ends_with("\x1b[2A\r")) << last;
    }
}

} // namespace
} // namespace tarvex
