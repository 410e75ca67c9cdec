/*
 * Checks how settings text becomes an AppSettings: packer numbering, numeric keys with their
 * defaults and ranges, the messages ValidatePackerSpecs gives, executable lookup, and the
 * single-instance lock. Most tests go through SettingsFrom, which feeds text through SettingsLines
 * and ReadAppSettings, and then either read fields directly or pass the result to
 * ValidatePackerSpecs with a Messages sink that collects each reported line. Validation tests
 * compare the exact list of messages, so both their count and their order are part of what is
 * checked.
 */
#include "config/packer_specs.h"
#include "config/startup.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace tarvex {
namespace {

using test::TempFolder;

// The default program folder does not exist, so nothing can be found there. A packer can then be
// found only through PATH or an absolute name, which is why the validation tests use sh.
AppSettings SettingsFrom(const std::string& text, const std::string& folder = "/nonexistent/") {
    SettingsLines lines;
    lines.LoadFromText(text);
    AppSettings settings;
    settings.programFolder = folder;
    ReadAppSettings(lines, settings);
    return settings;
}

// Keeps the order of settings.packers, so the numbering cases check order as well as membership.
std::vector<std::string> Executables(const AppSettings& settings) {
    std::vector<std::string> names;
    for (const PackerSpec& spec : settings.packers)
        names.push_back(spec.executable);
    return names;
}

struct NumberingCase {
    const char* text;
    std::vector<std::string> executables;
};

class PackerNumberingTest : public testing::TestWithParam<NumberingCase> {};

// From the cases: -1 and -3 give two packers with no gap; 999 is kept while 1000 is dropped;
// unnumbered PACKER-EXE is used only when there is no -1, and it comes before -2; line order does
// not matter; a CMD without an EXE gives nothing; "01" is not taken as 1.
TEST_P(PackerNumberingTest, GapsCloseUp) {
    EXPECT_EQ(Executables(SettingsFrom(GetParam().text)), GetParam().executables);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackerNumberingTest,
    testing::Values(NumberingCase{"[TARVEX]\nPACKER-EXE-1 = a\nPACKER-EXE-3 = c\n", {"a", "c"}},
                    NumberingCase{"[TARVEX]\nPACKER-EXE-999 = z\nPACKER-EXE-1000 = y\n", {"z"}},
                    NumberingCase{"[TARVEX]\nPACKER-EXE = u\n", {"u"}},
                    NumberingCase{"[TARVEX]\nPACKER-EXE = u\nPACKER-EXE-1 = a\n", {"a"}},
                    NumberingCase{"[TARVEX]\nPACKER-EXE = u\nPACKER-EXE-2 = b\n", {"u", "b"}},
                    NumberingCase{"[TARVEX]\nPACKER-EXE-3 = c\nPACKER-EXE-1 = a\n", {"a", "c"}},
                    NumberingCase{"[TARVEX]\nPACKER-CMD-1 = x %1 %2\n", {}},
                    NumberingCase{"[TARVEX]\nPACKER-EXE-01 = a\n", {}}),
    [](const auto& row) { // the text after "[TARVEX]\n"
        // "[TARVEX]\n" is 8 characters plus the newline, hence 9. The row index keeps names
        // distinct even if two texts map to the same case name.
        return test::CaseName(std::string(row.param.text).substr(9)) + "_" +
               std::to_string(row.index);
    });

// Sink captures this, so the Messages object must outlive every call to the sink it returned.
struct Messages {
    std::vector<std::string> list;
    MessageSink Sink() {
        return [this](const std::string& message) { list.push_back(message); };
    }
};

// The four texts are: empty; a command with only %1; a command with only %2; and a missing program
// with no command. Each gives exactly one message with the file-name prefix. The last shows that a
// malformed definition is reported instead of the program being not found.
TEST(ValidatePackerSpecs, MalformedDefinitionsGive20016Only) {
    for (const char* text : {"", "[TARVEX]\nPACKER-EXE-1 = sh\nPACKER-CMD-1 = %1\n",
                             "[TARVEX]\nPACKER-EXE-1 = sh\nPACKER-CMD-1 = %2\n",
                             "[TARVEX]\nPACKER-EXE-1 = missing-program\n"}) {
        Messages messages;
        EXPECT_FALSE(ValidatePackerSpecs(SettingsFrom(text), "/p/tarvex.ini", messages.Sink()));
        ASSERT_EQ(messages.list.size(), 1u) << text;
        EXPECT_EQ(messages.list[0].rfind("无或错误 /p/tarvex.ini: ", 0), 0u) << messages.list[0];
    }
}

TEST(ValidatePackerSpecs, NoPackerAtAllIsSaid) {
    Messages messages;
    EXPECT_FALSE(ValidatePackerSpecs(SettingsFrom("[TARVEX]\n"), "/p/tarvex.ini", messages.Sink()));
    EXPECT_EQ(messages.list,
              std::vector<std::string>{"没有压缩程序, 也没有打开内部压缩: /p/tarvex.ini"});
}

// "yes" does not count as switched on, so the zopfli case fails while LIBDEFLATE = 1 passes with
// no message.
TEST(ValidatePackerSpecs, ASwitchedOnEngineCountsAsAPacker) {
    Messages messages;
    EXPECT_TRUE(ValidatePackerSpecs(SettingsFrom("[TARVEX]\nINTERN-LIBDEFLATE = 1\n"), "x",
                                    messages.Sink()));
    EXPECT_TRUE(messages.list.empty());
    EXPECT_FALSE(
        ValidatePackerSpecs(SettingsFrom("[TARVEX]\nINTERN-ZOPFLI = yes\n"), "x", messages.Sink()));
    const AppSettings settings = SettingsFrom("[TARVEX]\nINTERN-ZOPFLI = 1\n"
                                              "ZOPFLI-ITERATIONS = 7\nZOPFLI-MAXSIZE = x\n");
    EXPECT_EQ(settings.zopfliIterations, 7);
    // 16u << 20 is 16777216, which is 16 MiB.
    EXPECT_EQ(settings.zopfliMaxSize, 16u << 20); // not a number: the default
    EXPECT_EQ(SettingsFrom("").zopfliIterations, 15);
    // The skip rule in parts in a thousand; out of range: the default.
    const struct {
        const char* value;
        unsigned skipGain;
    } cases[] = {{"", 10}, {"0", 0}, {"3", 3}, {"1000", 1000}, {"1001", 10}, {"-1", 10}};
    for (const auto& c : cases)
        EXPECT_EQ(SettingsFrom(std::string("[TARVEX]\nZOPFLI-SKIP-GAIN = ") + c.value + "\n")
                      .zopfliSkipGain,
                  c.skipGain)
            << c.value;
    // Our optimal parser: a packer of its own, off unless switched on.
    EXPECT_TRUE(
        ValidatePackerSpecs(SettingsFrom("[TARVEX]\nINTERN-OPTIMAL = 1\n"), "x", messages.Sink()));
    const AppSettings optimal = SettingsFrom("[TARVEX]\nINTERN-OPTIMAL = 1\n"
                                             "OPTIMAL-ITERATIONS = 4\nOPTIMAL-MAXSIZE = 1000\n");
    EXPECT_TRUE(optimal.internOptimal);
    EXPECT_EQ(optimal.optimalIterations, 4);
    EXPECT_EQ(optimal.optimalMaxSize, 1000u);
    EXPECT_FALSE(SettingsFrom("").internOptimal);
    // Zero is not accepted as an iteration count and gives the default of 15.
    EXPECT_EQ(SettingsFrom("[TARVEX]\nOPTIMAL-ITERATIONS = 0\n").optimalIterations, 15);
    EXPECT_FALSE(SettingsFrom("").internBlocks);
    EXPECT_TRUE(SettingsFrom("[TARVEX]\nINTERN-BLOCKS = 1\n").internBlocks);
    // The deep mode: off in a file without the key (one written before it).
    EXPECT_FALSE(SettingsFrom("[TARVEX]\nLOGFILE = 1\n").deep);
    EXPECT_FALSE(SettingsFrom("[TARVEX]\nDEEP = 0\n").deep);
    EXPECT_TRUE(SettingsFrom("[TARVEX]\nDEEP = 1\n").deep);
    // PNG filters chosen anew without the key or with one not known; kept on KEEP.
    EXPECT_EQ(SettingsFrom("[TARVEX]\nLOGFILE = 1\n").pngFilters, "CHOOSE");
    EXPECT_EQ(SettingsFrom("[TARVEX]\nPNG-FILTERS = keep\n").pngFilters, "KEEP");
    EXPECT_EQ(SettingsFrom("[TARVEX]\nPNG-FILTERS = All\n").pngFilters, "ALL");
    // Values are matched regardless of letter case and stored in upper case. An unknown value such
    // as "best" becomes CHOOSE.
    EXPECT_EQ(SettingsFrom("[TARVEX]\nPNG-FILTERS = best\n").pngFilters, "CHOOSE");
    EXPECT_FALSE(SettingsFrom("[TARVEX]\nLOGFILE = 1\n").pngReduce);
    EXPECT_TRUE(SettingsFrom("[TARVEX]\nPNG-REDUCE = 1\n").pngReduce);
}

TEST(AppSettings, PackerTimeoutInSeconds) {
    const struct {
        const char* value;
        std::uint64_t seconds;
    } cases[] = {{"", 0},
                 {"0", 0},
                 {"900", 900},
                 {"-5", 0},
                 {"1.5", 0},
                 {"1000000000", 0},
                 {"999999999", 999999999}};
    // Only whole non-negative numbers below 1000000000 are kept: 999999999 passes. A negative, a
    // fraction or 1000000000 gives 0, the same as absent.
    for (const auto& c : cases)
        EXPECT_EQ(
            SettingsFrom(std::string("[TARVEX]\nPACKER-TIMEOUT = ") + c.value + "\n").packerTimeout,
            c.seconds)
            << c.value;
    EXPECT_EQ(SettingsFrom("").packerTimeout, 0u); // absent: no limit
}

TEST(AppSettings, PackerTimeRelativeToTheWork) {
    const AppSettings absent = SettingsFrom("");
    EXPECT_EQ(absent.packerTimeFactor, 50u);
    EXPECT_EQ(absent.packerTimeFloor, 120u);
    const AppSettings set =
        SettingsFrom("[TARVEX]\nPACKER-TIME-FACTOR = 0\nPACKER-TIME-FLOOR = 30\n");
    EXPECT_EQ(set.packerTimeFactor, 0u);
    EXPECT_EQ(set.packerTimeFloor, 30u);
    // Unlike the iteration keys, a factor of 0 is kept as given. Only a non-number falls back to
    // 50.
    EXPECT_EQ(SettingsFrom("[TARVEX]\nPACKER-TIME-FACTOR = x\n").packerTimeFactor, 50u);
}

TEST(ValidatePackerSpecs, EachMissingProgramIsReported) {
    Messages messages;
    const AppSettings settings = SettingsFrom("[TARVEX]\n"
                                              "PACKER-EXE-1 = nope-a\nPACKER-CMD-1 = %1%9 %2\n"
                                              "PACKER-EXE-2 = NOPE-A\nPACKER-CMD-2 = %1 %2\n"
                                              "PACKER-EXE-3 = sh\nPACKER-CMD-3 = %1 %2\n"
                                              "PACKER-EXE-4 = nope-a\nPACKER-CMD-4 = %1 %2\n");
    // Packers 1 and 4 share nope-a, and packer 3 (sh) is found. "%1%9 %2" raises no malformed
    // message, so only missing programs are reported.
    EXPECT_FALSE(ValidatePackerSpecs(settings, "/p/tarvex.ini", messages.Sink()));
    // Each distinct name once, letter case kept, as it will be started.
    EXPECT_EQ(messages.list, (std::vector<std::string>{"没有发现: nope-a", "没有发现: NOPE-A"}));
}

TEST(ValidatePackerSpecs, NamesDifferingInCaseAreTwoPrograms) {
    Messages messages;
    const AppSettings settings = SettingsFrom("[TARVEX]\n"
                                              "PACKER-EXE-1 = sh\nPACKER-CMD-1 = %1 %2\n"
                                              "PACKER-EXE-2 = SH\nPACKER-CMD-2 = %1 %2\n");
    EXPECT_FALSE(ValidatePackerSpecs(settings, "x", messages.Sink()));
    // sh is found but SH is not, because names are compared exactly as written.
    EXPECT_EQ(messages.list, (std::vector<std::string>{"没有发现: SH"}));
}

TEST(ValidatePackerSpecs, FinalStepMissingIsNamed) {
    Messages messages;
    AppSettings settings =
        SettingsFrom("[TARVEX]\nPACKER-EXE-1 = sh\nPACKER-CMD-1 = %1 %2\nFINALSTEP-EXE = nope\n");
    EXPECT_FALSE(ValidatePackerSpecs(settings, "x", messages.Sink()));
    EXPECT_EQ(messages.list, (std::vector<std::string>{"没有发现: nope (FINALSTEP-EXE)"}));
    messages.list.clear();
    // The settings object is changed after parsing, so validation checks the fields as they stand,
    // not the text they came from.
    settings.finalStep = {"sh", ""}; // an empty final template is accepted
    EXPECT_TRUE(ValidatePackerSpecs(settings, "x", messages.Sink()));
}

TEST(FindExecutable, LooksInTheProgramFolderThenAlongPath) {
    TempFolder program;
    TempFolder tools;
    test::WriteFile(tools / "packer", "#!/bin/sh\n");
    chmod((tools / "packer").c_str(), 0755);
    test::WriteFile(program / "local", "#!/bin/sh\n");
    chmod((program / "local").c_str(), 0755);
    test::WriteFile(program / "notexec", "");
    const std::string folder = program.Path() + "/";
    const std::string savedPath = getenv("PATH");
    // The middle PATH entry has a space on each side and a trailing slash. The expected result
    // tools/packer shows that entries are trimmed and that no double slash is produced.
    setenv("PATH", ("/nonexistent: " + tools.Path() + "/ :" + savedPath).c_str(), 1);
    EXPECT_EQ(ResolveExecutable("packer", folder), tools.Path() + "/packer");
    EXPECT_EQ(ResolveExecutable("local", folder), folder + "local");
    EXPECT_FALSE(FindExecutable("notexec", folder));
    // Quotes are not stripped, so the quoted name matches no file.
    EXPECT_FALSE(FindExecutable("\"packer\"", folder));
    EXPECT_TRUE(FindExecutable("/bin/sh", folder));
    EXPECT_FALSE(FindExecutable("", folder));
    // Only EXPECTs come before this line, so PATH is restored even when one of them fails.
    setenv("PATH", savedPath.c_str(), 1);
}

TEST(SingleInstanceLock, SecondHolderIsRefused) {
    TempFolder folder;
    SingleInstanceLock first;
    SingleInstanceLock second;
    // Both locks live in one process and use the same folder. The second is Busy for as long as
    // the first holds the lock.
    EXPECT_EQ(first.Acquire(folder.Path() + "/"), SingleInstanceLock::Result::Locked);
    EXPECT_EQ(second.Acquire(folder.Path() + "/"), SingleInstanceLock::Result::Busy);
}

TEST(SingleInstanceLock, ALinkInItsPlaceIsNoLock) {
    TempFolder folder;
    // The link takes the place of tarvex.lock and points to a target that does not exist. The
    // expected result is Unavailable, not Locked.
    symlink("/nonexistent/lock", (folder / "tarvex.lock").c_str());
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(folder.Path() + "/"), SingleInstanceLock::Result::Unavailable);
}

} // namespace
} // namespace tarvex
