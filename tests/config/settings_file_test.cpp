/*
 * Checks the settings reader. SettingsLines loads text, Value finds a key in a section,
 * StripSettingsComment cuts // comments, Override replaces or adds keys, and SettingsWarnings
 * reports problem lines as file:line messages. The lookup table fixes the parsing rules: section
 * names and keys match without regard to case, the first section and the first occurrence win, and
 * a key must be followed by whitespace or "=". ReadAppSettings is checked for how it reads
 * switches, priority names and archive types, including from the bundled settings file. Warning
 * text is compared in English.
 */
#include "config/app_settings.h"
#include "config/settings_check.h"
#include "config/settings_file.h"
#include "string_table.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// Always reads the [TARVEX] section. found is passed through, so a caller can tell "section
// present, key absent" from "no section".
std::string ValueIn(const std::string& text, const std::string& key, bool* found = nullptr) {
    SettingsLines lines;
    lines.LoadFromText(text);
    return lines.Value("[TARVEX]", key, found);
}

struct LookupCase {
    const char* name;
    const char* text;
    const char* key;
    const char* value;
};

class SettingsLookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(SettingsLookupTest, FindsTheValue) {
    EXPECT_EQ(ValueIn(GetParam().text, GetParam().key), GetParam().value) << GetParam().name;
}

// "anything before equals" shows that the text between the key and the first "=" is skipped. "no
// equals" shows that without "=" there is no value at all. Values are trimmed and keep their case.
// A byte order mark before the bracket stops the section from matching.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLookupTest,
    testing::Values(
        LookupCase{"blank then equals", "[TARVEX]\nLOGFILE = 1\n", "LOGFILE", "1"},
        LookupCase{"equals right after key", "[TARVEX]\nLOGFILE= 1\n", "LOGFILE", "1"},
        LookupCase{"no blanks at all", "[TARVEX]\nKEEP-ORDER=1\n", "KEEP-ORDER", "1"},
        LookupCase{"no blanks, longer key", "[TARVEX]\nPACKER-EXE-1=x\n", "PACKER-EXE", ""},
        LookupCase{"no equals", "[TARVEX]\nLOGFILE 1\n", "LOGFILE", ""},
        LookupCase{"anything before equals", "[TARVEX]\nLOGFILE is = 1\n", "LOGFILE", "1"},
        LookupCase{"value after first equals", "[TARVEX]\nA = b=c\n", "A", "b=c"},
        LookupCase{"key needs whitespace after", "[TARVEX]\nPACKER-EXE-1 = x\n", "PACKER-EXE", ""},
        LookupCase{"no prefix match on numbers", "[TARVEX]\nPACKER-EXE-10 = x\n", "PACKER-EXE-1",
                   ""},
        LookupCase{"key before section", "LOGFILE = 1\n[TARVEX]\n", "LOGFILE", ""},
        LookupCase{"key after next section", "[TARVEX]\n[OTHER]\nLOGFILE = 1\n", "LOGFILE", ""},
        LookupCase{"small section name", "[tarvex]\nLOGFILE = 1\n", "LOGFILE", "1"},
        LookupCase{"blanks around section", "   [TarVex]  \nLOGFILE = 1\n", "LOGFILE", "1"},
        LookupCase{"first occurrence wins", "[TARVEX]\nA = 1\nA = 2\n", "A", "1"},
        LookupCase{"first section wins", "[TARVEX]\nA = 1\n[TARVEX]\nB = 2\n", "B", ""},
        LookupCase{"key case ignored", "[TARVEX]\nlogfile = 1\n", "LOGFILE", "1"},
        LookupCase{"value keeps case", "[TARVEX]\nPACKER-CMD = A %1\n", "PACKER-CMD", "A %1"},
        LookupCase{"comment after value", "[TARVEX]\nLOGFILE = 1 // on\n", "LOGFILE", "1"},
        LookupCase{"comment line", "[TARVEX]\n// LOGFILE = 1\n", "LOGFILE", ""},
        LookupCase{"crlf line ends", "[TARVEX]\r\nLOGFILE = 1\r\n", "LOGFILE", "1"},
        LookupCase{"tab after key", "[TARVEX]\nLOGFILE\t= 1\n", "LOGFILE", "1"},
        LookupCase{"byte order mark hides section", "\xEF\xBB\xBF[TARVEX]\nLOGFILE = 1\n",
                   "LOGFILE", ""},
        LookupCase{"no final line feed", "[TARVEX]\nLOGFILE = 1", "LOGFILE", "1"}),
    [](const auto& row) { return test::CaseName(row.param.name); });

struct CommentCase {
    const char* line;
    const char* kept;
};

class SettingsCommentTest : public testing::TestWithParam<CommentCase> {};

TEST_P(SettingsCommentTest, CutsTheCommentOutsideQuotes) {
    // A closed quote guards a //, and a quote that is never closed does not. A backslash-quote
    // guards the // only when no plain quote closes the string: `"a\" // b` is cut, but `"a // b\"
    // c` is kept whole.
    EXPECT_EQ(StripSettingsComment(GetParam().line), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsCommentTest,
    testing::Values(CommentCase{"a = 1 // c", "a = 1 "}, CommentCase{"// all", ""},
                    CommentCase{"no comment", "no comment"},
                    CommentCase{"x = \"http://h\" // c", "x = \"http://h\" "},
                    CommentCase{"x = \"a\" \"b\" \"c//d\"", "x = \"a\" \"b\" \"c"},
                    CommentCase{"x = \"open // c", "x = \"open "},
                    CommentCase{"x = \"a\\\" // b\" // c", "x = \"a\\\" // b\" "},
                    CommentCase{"x = \"a\\\" // b", "x = \"a\\\" "},
                    CommentCase{"x = \"a // b\\\" c", "x = \"a // b\\\" c"},
                    CommentCase{"\"//\"", "\"//\""},
                    CommentCase{"\xe4\xb8\xad = \"\xe6\x96\x87//\" //c",
                                "\xe4\xb8\xad = \"\xe6\x96\x87//\" "}),
    [](const auto& row) {
        // The row index is appended so that names stay distinct even if two lines would give the
        // same case name.
        return test::CaseName(row.param.line) + "_" + std::to_string(row.index);
    });

TEST(SettingsFile, SectionFoundIsReportedWithoutTheKey) {
    bool found = false;
    EXPECT_EQ(ValueIn("[TARVEX]\n", "LOGFILE", &found), "");
    // found reports whether the section exists, whatever the key.
    EXPECT_TRUE(found);
    EXPECT_EQ(ValueIn("[OTHER]\n", "LOGFILE", &found), "");
    EXPECT_FALSE(found);
}

TEST(SettingsFile, KeepsAtMost32768Lines) {
    std::string text = "[TARVEX]\n";
    // Blank lines do not count toward the limit. Here the header (1 line), 32766 filler lines and
    // LAST make 32768 kept lines, so BEYOND is the first dropped even though the text holds far
    // more raw lines.
    for (int i = 0; i < 32766; ++i)
        text += "filler" + std::to_string(i) + "\n\n";
    text += "LAST = yes\nBEYOND = no\n";
    for (int i = 0; i < 8000; ++i)
        text += "more\n";
    SettingsLines lines;
    lines.LoadFromText(text);
    EXPECT_EQ(lines.Count(), MaxSettingsLines);
    EXPECT_EQ(lines.Value("[TARVEX]", "LAST"), "yes");
    EXPECT_EQ(lines.Value("[TARVEX]", "BEYOND"), "");
}

TEST(SettingsFile, HostileFilesNeverCrash) {
    test::TempFolder folder;
    SettingsLines missing;
    // A missing file still counts as loaded, with no lines.
    missing.Load(folder / "missing.ini");
    EXPECT_TRUE(missing.Loaded());
    EXPECT_EQ(missing.Count(), 0u);

    std::string binary;
    for (int i = 0; i < 100000; ++i)
        binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    SettingsLines garbage;
    garbage.LoadFromText(binary);
    garbage.Value("[TARVEX]", "LOGFILE");

    const std::string longLine = "[TARVEX]\nPACKER-CMD = " + std::string(1 << 20, 'x') + "\n";
    SettingsLines wide;
    wide.LoadFromText(longLine);
    // A 1 MiB value comes back whole, so lines have no length cap.
    EXPECT_EQ(wide.Value("[TARVEX]", "PACKER-CMD").size(), 1u << 20);
}

TEST(AppSettings, SwitchesAndPriority) {
    SettingsLines lines;
    lines.LoadFromText("[TARVEX]\nLOGFILE = 1\nNOBEEP = yes\nSKIPARCHIVE = 01\n"
                       "THREAD-PRIORITY = idle\nWORK-RECURSIVE = 1 // on\n");
    AppSettings settings;
    ReadAppSettings(lines, settings);
    // Only "1" turns a switch on: "yes" and "01" both read as off. The trailing comment is cut
    // before the check, so "1 // on" is on.
    EXPECT_TRUE(settings.logFile);
    EXPECT_FALSE(settings.noBeep);
    EXPECT_FALSE(settings.skipArchive);
    EXPECT_TRUE(settings.workRecursive);
    // Priority names match without regard to case. "idle" gives -15, "Time_Critical" gives 15, and
    // an unknown name or the default gives 0.
    EXPECT_EQ(ThreadPriorityFromName(settings.threadPriority), -15);
    EXPECT_EQ(ThreadPriorityFromName("Time_Critical"), 15);
    EXPECT_EQ(ThreadPriorityFromName("fast"), 0);
    EXPECT_EQ(ThreadPriorityFromName(AppSettings{}.threadPriority), 0);
}

TEST(AppSettings, ArchiveTypesFromTheKeyOrZipAlone) {
    AppSettings absent;
    SettingsLines none;
    none.LoadFromText("[TARVEX]\nLOGFILE = 1\n");
    ReadAppSettings(none, absent);
    // With no ARCHIVE-TYPES key the list is .zip alone, not empty.
    EXPECT_EQ(absent.archiveTypes, ArchiveTypes{".zip"});

    AppSettings listed;
    SettingsLines lines;
    lines.LoadFromText("[TARVEX]\narchive-types = Jar EPUB // e-books\n");
    ReadAppSettings(lines, listed);
    // Names are lowercased and given a leading dot, and the comment after them is dropped.
    EXPECT_EQ(listed.archiveTypes, (ArchiveTypes{".jar", ".epub"}));

    // The bundled settings take the common ZIP-based types, .zip among them,
    // and the gzip and PNG files.
    AppSettings bundled;
    SettingsLines file;
    file.Load(TARVEX_BUNDLED_INI);
    ReadAppSettings(file, bundled);
    for (const char* ending : {".zip", ".jar", ".epub", ".odt", ".docx", ".xpi", ".whl", ".nupkg",
                               ".gz", ".tgz", ".svgz", ".png"})
        EXPECT_TRUE(HasArchiveType(std::string("x") + ending, bundled.archiveTypes)) << ending;
}

} // namespace
} // namespace tarvex

namespace tarvex {
namespace {

struct WarningCase {
    const char* name;
    const char* text;
    // Each entry is a line number, then ": ", then the message.
    std::vector<std::string> warnings; // each after "t.ini:"
};

class SettingsWarningTest : public testing::TestWithParam<WarningCase> {};

TEST_P(SettingsWarningTest, SaysFileAndLine) {
    // EXPECT_EQ does not abort the test, so the reset to Chinese below runs even when the
    // comparison fails.
    SetShownLanguage(Language::English);
    SettingsLines lines;
    lines.LoadFromText(GetParam().text);
    std::vector<std::string> expected;
    for (const std::string& warning : GetParam().warnings)
        expected.push_back("t.ini:" + warning);
    EXPECT_EQ(SettingsWarnings(lines, "t.ini"), expected);
    SetShownLanguage(Language::Chinese);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWarningTest,
    testing::Values(
        WarningCase{"Silent",
                    "// a comment\n\n[TARVEX]\nLOGFILE = 1\nKEEP-ORDER=0 // no blanks\n"
                    "PACKER-EXE-12 = zip\nPACKER-CMD-12 = -9 %1 %2\nzopfli-iterations = 3\n"
                    "THREAD-PRIORITY = idle\nFINALSTEP-EXE =\nPNG-FILTERS = few\nPNG-REDUCE = 1\n"
                    "MEMORY-BUDGET = 2048\n"
                    "[WINDOW]\nanything at all\n",
                    {}},
        WarningCase{
            "MisspeltKey", "[TARVEX]\n\nKEEP-ORDR = 1\n", {"3: unknown key, ignored: KEEP-ORDR"}},
        WarningCase{"NotKeyValue",
                    "[TARVEX]\n# hash comment\nLOGFILE 1\n; semicolon = comment?\n",
                    {"2: not a KEY = VALUE line (comments start with //), ignored: # hash comment",
                     "3: not a KEY = VALUE line (comments start with //), ignored: LOGFILE 1",
                     "4: unknown key, ignored: ; semicolon"}},
        WarningCase{"BeforeTheSection",
                    "LOGFILE = 1\n[TARVEX]\n",
                    {"1: before the [TARVEX] section, ignored: LOGFILE = 1"}},
        WarningCase{"WrongValues",
                    "[TARVEX]\nLOGFILE = yes\nZOPFLI-ITERATIONS = 0\nENGINE-THREADS=x\n"
                    "THREAD-PRIORITY = FAST\nPACKER-CMD-1 = -9 %1\nPNG-FILTERS = BEST\n"
                    "PNG-FILTERS-X = 1\npng-filters = keep\n",
                    {"2: LOGFILE = yes: a switch is 1 (on) or 0 (off); taken as off",
                     "3: ZOPFLI-ITERATIONS = 0: not a whole number from 1 to 1000000; 15 is used",
                     "4: ENGINE-THREADS = x: not a whole number from 0 to 1024; 0 is used",
                     "5: THREAD-PRIORITY = FAST: unknown priority; NORMAL is used",
                     "6: PACKER-CMD-1 = -9 %1: needs %1 and %2; the work does not start",
                     "7: PNG-FILTERS = BEST: not KEEP, FEW, CHOOSE or ALL; CHOOSE is used",
                     "8: unknown key, ignored: PNG-FILTERS-X",
                     "9: key given again, the first one counts: png-filters = keep"}},
        WarningCase{
            "NumberedKeysOnlyInRange",
            "[TARVEX]\nPACKER-EXE-1000 = zip\nPACKER-EXE-01 = zip\n",
            {"2: unknown key, ignored: PACKER-EXE-1000", "3: unknown key, ignored: PACKER-EXE-01"}},
        WarningCase{"RepeatedKey",
                    "[TARVEX]\nLOGFILE = 1\nlogfile=0\n",
                    {"3: key given again, the first one counts: logfile=0"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SettingsFile, OverridesReplaceOrAddTheKey) {
    SettingsLines lines;
    lines.LoadFromText("[TARVEX]\nZOPFLI-ITERATIONS = 8\nPACKER-EXE-1 = 7zz\n[OTHER]\nA = 1\n");
    // An existing key's line is replaced in place. A key that is missing is added to the section,
    // and text without a key is dropped. That gives the 5 loaded lines plus KEEP-ORDER, 6 in all.
    lines.Override("[TARVEX]", "ZOPFLI-ITERATIONS = 1");
    lines.Override("[TARVEX]", "PACKER-EXE-1 =");
    lines.Override("[TARVEX]", "KEEP-ORDER=1");
    lines.Override("[TARVEX]", "no key here");
    EXPECT_EQ(lines.Value("[TARVEX]", "ZOPFLI-ITERATIONS"), "1");
    EXPECT_EQ(lines.Value("[TARVEX]", "PACKER-EXE-1"), "");
    EXPECT_EQ(lines.Value("[TARVEX]", "KEEP-ORDER"), "1");
    EXPECT_EQ(lines.Value("[OTHER]", "A"), "1");
    EXPECT_EQ(lines.Count(), 6u);
    // What was put in is not the file's: no warning names a line of it.
    EXPECT_EQ(SettingsWarnings(lines, "t.ini"), std::vector<std::string>{});
}

} // namespace
} // namespace tarvex
