// The terminal front end's pure parts: the command line, --files-from lists,
// the JSON rows and the status lines.
#include "cli/cli_options.h"
#include "cli/json_row.h"
#include "cli/ordered_observer.h"
#include "cli/path_list.h"
#include "cli/terminal_observer.h"
#include "cli/terminal_text.h"
#include "config/settings_check.h"
#include "string_table.h"
#include "support/test_support.h"

#include <cctype>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace tarvex {
namespace {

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

class CliOptionsTest : public testing::TestWithParam<OptionsCase> {
  protected:
    void SetUp() override { SetShownLanguage(Language::English); }
    void TearDown() override { SetShownLanguage(Language::Chinese); }
};

TEST_P(CliOptionsTest, Parses) {
    const OptionsCase& c = GetParam();
    const CliOptions options = ParseCliOptions(c.arguments);
    if (!c.error.empty()) {
        EXPECT_NE(options.error.find(c.error), std::string::npos) << options.error;
        return;
    }
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.jobs, c.jobs);
    EXPECT_EQ(options.configFile, c.config);
    EXPECT_EQ(options.workFolder, c.workFolder);
    EXPECT_EQ(options.filesFrom, c.filesFrom);
    EXPECT_EQ(options.paths, c.paths);
}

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
        OptionsCase{"TwoPresets", {"--fast", "--max"}, "exclude each other", 0, "", "", "", {}},
        // Whole long names only; --keep and -k point to -o.
        OptionsCase{"Keep", {"--keep", "a"}, "there is no --keep option", 0, "", "", "", {}},
        OptionsCase{"KeepValue", {"--keep=1", "a"}, "there is no --keep option", 0, "", "", "", {}},
        OptionsCase{"KeepBeginning", {"--ke", "a"}, "there is no --keep option", 0, "", "", "", {}},
        OptionsCase{"KeepShort", {"-nk", "a"}, "there is no -k option", 0, "", "", "", {}},
        OptionsCase{"Abbreviated",
                    {"--recur", "a"},
                    "unknown option: --recur (long options are written whole: --recursive)",
                    0,
                    "",
                    "",
                    "",
                    {}},
        OptionsCase{"AbbreviatedValueApart",
                    {"--work", "w", "a"},
                    "unknown option: --work (long options are written whole: --work-dir)",
                    0,
                    "",
                    "",
                    "",
                    {}},
        OptionsCase{
            "LongMissingValue", {"a", "--jobs"}, "option --jobs needs a value", 0, "", "", "", {}},
        OptionsCase{"KeepIsAValueOfO", {"-o", "--keep", "a"}, "", 0, "", "", "", {"a"}}),
    [](const auto& row) { return std::string(row.param.name); });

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
    EXPECT_TRUE(ParseCliOptions({"-v", "a"}).verbose);
    EXPECT_TRUE(ParseCliOptions({"--verbose", "a"}).verbose);
    EXPECT_FALSE(ParseCliOptions({"a"}).verbose);
}

TEST(PathList, NulSeparatedWinsOverLines) {
    using Paths = std::vector<std::string>;
    EXPECT_EQ(SplitPathList("a.zip\nb c.zip\n\nd.zip"), (Paths{"a.zip", "b c.zip", "d.zip"}));
    EXPECT_EQ(SplitPathList(std::string_view("a\nb.zip\0c.zip\0", 13)),
              (Paths{"a\nb.zip", "c.zip"}));
    EXPECT_EQ(SplitPathList(""), Paths{});
    // CR LF line ends: one CR per line is the line end's; NUL-separated
    // names keep theirs.
    EXPECT_EQ(SplitPathList("a.zip\r\nb\r.zip\r\n\r\nc.zip\r\r\nd.zip\r"),
              (Paths{"a.zip", "b\r.zip", "c.zip\r", "d.zip"}));
    EXPECT_EQ(SplitPathList(std::string_view("a.zip\r\0", 7)), Paths{"a.zip\r"});
}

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

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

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
        const std::unique_ptr<std::FILE, CloseFile> out(std::tmpfile());
        const std::unique_ptr<std::FILE, CloseFile> err(std::tmpfile());
        TerminalObserver terminal(out.get(), err.get(), false, interactive);
        OrderedObserver ordered(terminal, 2, 1000, 2);
        ordered.Slot(0).SetActionLine("packing a.zip");
        ordered.Slot(1).SetActionLine("packing b.zip");
        StatisticsValues values;
        values.workDone = 100;
        ordered.Slot(0).ShowStatistics(values);
        values.workDone = 650;
        ordered.Slot(1).ShowStatistics(values);
        const std::string status = Contents(err.get());
        if (!interactive) {
            EXPECT_EQ(status, "");
            continue;
        }
        const std::string last = status.substr(status.rfind("\r\x1b[2Kpacking a.zip\n"));
        EXPECT_TRUE(last.starts_with("\r\x1b[2Kpacking a.zip\n\r\x1b[2Kpacking b.zip\n\x1b[2K["
                                     "##################      ] 0/2  剩余文件: 2  |  完成: 75%"))
            << last;
        EXPECT_TRUE(last.ends_with("\x1b[2A\r")) << last;
    }
}

struct WidthCase {
    const char* name;
    std::string text;
    std::size_t columns;
    std::string elided;
};

class ElideTest : public testing::TestWithParam<WidthCase> {};

// Wide characters count two columns; the middle of what follows the label
// goes, the name at the end stays; nothing is cut inside a character.
TEST_P(ElideTest, FitsTheColumns) {
    const WidthCase& c = GetParam();
    const std::string elided = ElideToWidth(c.text, c.columns);
    EXPECT_EQ(elided, c.elided);
    EXPECT_LE(DisplayWidth(elided), c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElideTest,
    testing::Values(
        WidthCase{"Fits", "Extracting: a.zip", 40, "Extracting: a.zip"},
        WidthCase{"PathMiddleGoes", "Extracting: /home/user/some/deep/folder/archive.zip", 36,
                  "Extracting: /home/user...archive.zip"},
        WidthCase{"WideCharacters", "解压缩文件: /数据/很长的文件夹名字/压缩包.zip", 30,
                  "解压缩文件: /数据/...缩包.zip"},
        WidthCase{"LabelTooLong", "External packing (1 of 2): x.zip", 12, "Exte...x.zip"},
        WidthCase{"Tiny", "abcdef", 3, "abc"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TerminalText, WidthsAndCuts) {
    EXPECT_EQ(DisplayWidth("abc"), 3u);
    EXPECT_EQ(DisplayWidth("剩余文件"), 8u);
    EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u); // a combining accent
    EXPECT_EQ(DisplayWidth("\xFF\xFE"
                           "ab"),
              4u);                                // bytes that are no UTF-8
    EXPECT_EQ(CutToWidth("剩余文件", 5), "剩余"); // never half a character
    EXPECT_EQ(CutToWidth("ab剩余", 3), "ab");
}

// Every status line fits the terminal's width less one column, in both
// languages, however long the name and whatever the width.
TEST(StatusLines, FitTheWidth) {
    for (const Language language : {Language::English, Language::Chinese})
        for (const std::size_t columns : {80u, 60u, 40u, 20u}) {
            SetShownLanguage(language);
            const std::unique_ptr<std::FILE, CloseFile> out(std::tmpfile());
            const std::unique_ptr<std::FILE, CloseFile> err(std::tmpfile());
            TerminalObserver terminal(out.get(), err.get(), false, true);
            terminal.SetColumns(columns);
            terminal.SetActionLine(Shown(IDS_EXTRACTING) + "/home/用户/" + std::string(120, 'x') +
                                   "/最后的名字.zip");
            StatisticsValues values;
            values.total = 12345;
            values.done = 678;
            values.savedBytes = 123456789;
            values.processedBytes = 987654321;
            values.secondsLeft = 3600;
            values.workTotal = 1000;
            values.workDone = 500;
            terminal.ShowStatistics(values);
            const std::string drawn = Contents(err.get());
            // The last drawing, without its control sequences.
            std::string text = drawn.substr(drawn.rfind("\r\x1b[2K"));
            for (const char* control : {"\r", "\x1b[2K", "\x1b[1A", "\x1b[J"})
                for (std::size_t at; (at = text.find(control)) != std::string::npos;)
                    text.erase(at, std::string_view(control).size());
            std::size_t lines = 0;
            for (std::size_t start = 0; start <= text.size(); ++lines) {
                const std::size_t end = std::min(text.find('\n', start), text.size());
                const std::string line = text.substr(start, end - start);
                EXPECT_LE(DisplayWidth(line), columns - 1) << columns << ": " << line;
                start = end + 1;
            }
            EXPECT_EQ(lines, 2u) << text;
            EXPECT_NE(text.find(columns >= 60 ? "最后的名字.zip" : ".zip\n"), std::string::npos)
                << text;
        }
    SetShownLanguage(Language::Chinese);
}

} // namespace
} // namespace tarvex

namespace tarvex {
namespace {

// The man pages beside the bundled settings in the source tree.
std::string SourceFile(const std::string& relative) {
    const std::string ini = TARVEX_BUNDLED_INI; // .../resources/tarvex.ini
    return ini.substr(0, ini.rfind("/resources/")) + "/" + relative;
}

// "PACKER-EXE-1" and "PACKER-EXE-" alike: the numbered keys by their stem.
std::string KeyStem(std::string key) {
    while (!key.empty() && std::isdigit(static_cast<unsigned char>(key.back())))
        key.pop_back();
    return key;
}

// Every key the bundled settings name (set or shown commented out) has its
// entry in tarvex.ini(5), and every entry there is a key the program knows.
TEST(ManPages, TheSettingsPageNamesEveryKeyOfTheBundledSettings) {
    std::set<std::string> bundled;
    std::istringstream ini(test::ReadFile(TARVEX_BUNDLED_INI));
    const std::regex setting(R"(^(?://\s*)?([A-Z][A-Z0-9-]*[A-Z0-9])\s*=)");
    for (std::string line; std::getline(ini, line);)
        if (std::smatch match; std::regex_search(line, match, setting))
            bundled.insert(KeyStem(match[1]));
    ASSERT_GT(bundled.size(), 20u);
    std::set<std::string> documented;
    std::istringstream page(test::ReadFile(SourceFile("docs/man/tarvex.ini.5")));
    bool entry = false;
    const std::regex word(R"([A-Z][A-Z0-9]*(?:-[A-Z0-9]+)+-?|[A-Z]{4,})");
    for (std::string line; std::getline(page, line); entry = line == ".TP") {
        if (!entry)
            continue;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), word);
             it != std::sregex_iterator(); ++it)
            documented.insert(KeyStem(it->str()));
    }
    for (const std::string& key : bundled)
        EXPECT_TRUE(documented.count(key)) << key << " is missing from tarvex.ini(5)";
    for (const std::string& key : documented)
        EXPECT_TRUE(bundled.count(key) || FindSettingKey(key) || FindSettingKey(key + "1"))
            << key << " in tarvex.ini(5) is no key of the settings";
}

// tarvex-cli(1) has every option of --help, in the order --help gives them.
TEST(ManPages, TheProgramsPageHasTheHelpsOptionsInItsOrder) {
    SetShownLanguage(Language::English);
    const std::string help = CliUsage();
    SetShownLanguage(Language::Chinese);
    std::vector<std::string> options;
    const std::regex option(R"(^  (?:-[a-zA-Z], )?\s*(--[a-z-]+))");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        if (std::smatch match; std::regex_search(line, match, option))
            options.push_back(match[1]);
    ASSERT_GT(options.size(), 15u);
    std::string page = test::ReadFile(SourceFile("docs/man/tarvex-cli.1"));
    page = page.substr(page.find(".SH OPTIONS"));
    std::size_t at = 0;
    for (const std::string& name : options) {
        std::string escaped;
        for (const char c : name)
            escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        const std::size_t here = page.find(escaped, at);
        EXPECT_NE(here, std::string::npos) << name << " missing or out of order";
        if (here != std::string::npos)
            at = here;
    }
}

} // namespace
} // namespace tarvex
