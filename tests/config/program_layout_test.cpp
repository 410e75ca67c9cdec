/*
 * Checks how DecideLayout picks the program folder, settings file, log folder and work folder, and
 * how PrepareLayout then creates them on disk. Each parameterised case runs DecideLayout against a
 * fresh temporary program folder, with or without a tarvex.ini beside it. HOME and the XDG
 * variables come from an injected lookup backed by a map, not from the process. The PrepareLayout
 * fixture builds an installed layout under a temporary home and checks the folders and file it
 * makes, their permission bits, and the path it reports when a folder cannot be made.
 */
#include "config/program_layout.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace tarvex {
namespace {

using test::TempFolder;

// The map is captured by value, so the lookup stays valid after the case's map is gone. A name
// missing from the map gives nullopt, like an unset variable. A key that is present with an empty
// value gives an empty string, which RelativeXdgIgnored uses for XDG_CACHE_HOME.
EnvironmentLookup FakeEnvironment(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

struct LayoutCase {
    const char* name;
    bool iniBesideProgram;
    std::map<std::string, std::string> environment;
    // In the cases, the brace lists fill this in member order: an empty first member, then the
    // settings file, then the work folder, as the expected paths show.
    LayoutRequest overrides; // programFolder unused
    // Expected paths; "P/" stands for the program folder.
    const char* settings;
    const char* log;
    const char* work;
};

std::string Expand(const std::string& text, const std::string& programFolder) {
    // rfind from position 0 matches only at the start, so only a leading "P/" is replaced. With
    // folder "/tmp/a/", "P/tarvex.ini" becomes "/tmp/a/tarvex.ini" and "P/" becomes "/tmp/a/". Any
    // other text comes back unchanged.
    return text.rfind("P/", 0) == 0 ? programFolder + text.substr(2) : text;
}

class DecideLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(DecideLayoutTest, PathsFollowTheLayout) {
    const LayoutCase& c = GetParam();
    TempFolder program;
    if (c.iniBesideProgram)
        test::WriteFile(program / "tarvex.ini", "[TARVEX]\n");
    LayoutRequest request = c.overrides;
    // No case gives a program folder, so every run uses its own real folder.
    request.programFolder = program.Path();
    const auto layout = DecideLayout(request, FakeEnvironment(c.environment));
    ASSERT_TRUE(layout);
    // DecideLayout is expected to end every folder with a slash, so the expected paths are built
    // from this form.
    const std::string folder = program.Path() + "/";
    EXPECT_EQ(layout->programFolder, folder);
    EXPECT_EQ(layout->portable, c.iniBesideProgram);
    EXPECT_EQ(layout->settingsPath, Expand(c.settings, folder));
    EXPECT_EQ(layout->logFolder, Expand(c.log, folder));
    EXPECT_EQ(layout->workFolder, Expand(c.work, folder));
    // This is true only for an installed layout with no settings file given. A portable layout is
    // never from the default, even without an override.
    EXPECT_EQ(layout->settingsFromDefault, !c.iniBesideProgram && c.overrides.configFile.empty());
}

// Overrides replace the settings file and the work folder but never the log folder, and a trailing
// slash is added ("/w" gives "/w/"). Absolute XDG values win, and "/s/" gives "/s/tarvex/" with no
// doubled slash. Relative or empty XDG values fall back to the HOME defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecideLayoutTest,
    testing::Values(
        LayoutCase{"Portable", true, {{"HOME", "/home/u"}}, {}, "P/tarvex.ini", "P/", "P/"},
        LayoutCase{"PortableWithOverrides",
                   true,
                   {{"HOME", "/home/u"}},
                   {"", "/etc/t.ini", "/scratch/slot1"},
                   "/etc/t.ini",
                   "P/",
                   "/scratch/slot1/"},
        LayoutCase{"InstalledXdgDefaults",
                   false,
                   {{"HOME", "/home/u"}},
                   {},
                   "/home/u/.config/tarvex/tarvex.ini",
                   "/home/u/.local/state/tarvex/",
                   "/home/u/.cache/tarvex/"},
        LayoutCase{"InstalledXdgSet",
                   false,
                   {{"HOME", "/home/u"},
                    {"XDG_CONFIG_HOME", "/c"},
                    {"XDG_STATE_HOME", "/s/"},
                    {"XDG_CACHE_HOME", "/k"}},
                   {},
                   "/c/tarvex/tarvex.ini",
                   "/s/tarvex/",
                   "/k/tarvex/"},
        LayoutCase{"RelativeXdgIgnored",
                   false,
                   {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_CACHE_HOME", ""}},
                   {},
                   "/home/u/.config/tarvex/tarvex.ini",
                   "/home/u/.local/state/tarvex/",
                   "/home/u/.cache/tarvex/"},
        LayoutCase{"InstalledWithOverrides",
                   false,
                   {{"HOME", "/home/u"}},
                   {"", "/etc/t.ini", "/w"},
                   "/etc/t.ini",
                   "/home/u/.local/state/tarvex/",
                   "/w/"}),
    [](const auto& row) { return std::string(row.param.name); });

unsigned Mode(const std::string& path) {
    struct stat info {};
    // Only the permission bits are kept. A failed stat gives 0, so a missing path fails the
    // comparison instead of reading uninitialised bits.
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

class PrepareLayoutTest : public testing::Test {
  protected:
    // The three paths sit under home_ in subfolders that do not exist yet, so PrepareLayout must
    // create the whole chain. settingsFromDefault lets it copy a packaged default.
    ProgramLayout Installed() {
        ProgramLayout layout;
        layout.programFolder = program_.Path() + "/";
        layout.settingsPath = home_ / "config/tarvex/tarvex.ini";
        layout.logFolder = home_ / "state/tarvex/";
        layout.workFolder = home_ / "cache/tarvex/";
        layout.settingsFromDefault = true;
        return layout;
    }
    TempFolder program_;
    TempFolder home_;
    // Receives the path PrepareLayout names when it cannot make a folder.
    std::string failed_;
};

TEST_F(PrepareLayoutTest, FirstStartCopiesTheFirstPackagedDefaultOnce) {
    test::WriteFile(program_ / "default.ini", "[TARVEX]\nLOGFILE = 1\n");
    // The first packaged path does not exist, so the test also shows that missing entries are
    // skipped and the next one is copied.
    const std::vector<std::string> packaged{program_ / "missing.ini", program_ / "default.ini"};
    const ProgramLayout layout = Installed();
    ASSERT_TRUE(PrepareLayout(layout, packaged, failed_));
    EXPECT_EQ(test::ReadFile(layout.settingsPath), "[TARVEX]\nLOGFILE = 1\n");
    for (const std::string& folder :
         {layout.logFolder, layout.workFolder, home_ / "config/tarvex", home_ / "cache"})
        EXPECT_EQ(Mode(folder), 0700u) << folder;
    EXPECT_EQ(Mode(layout.settingsPath), 0600u);

    // The user's own settings are never replaced by the default.
    test::WriteFile(layout.settingsPath, "[TARVEX]\nmine\n");
    // A second run with the settings file already present must leave its content alone.
    ASSERT_TRUE(PrepareLayout(layout, packaged, failed_));
    EXPECT_EQ(test::ReadFile(layout.settingsPath), "[TARVEX]\nmine\n");
}

TEST_F(PrepareLayoutTest, GivenSettingsFileIsNeverMade) {
    test::WriteFile(program_ / "default.ini", "[TARVEX]\n");
    ProgramLayout layout = Installed();
    layout.settingsPath = home_ / "given/t.ini";
    layout.settingsFromDefault = false;
    // The settings path lies in a folder that does not exist. With settingsFromDefault false,
    // neither the file nor its parent may be created.
    ASSERT_TRUE(PrepareLayout(layout, {program_ / "default.ini"}, failed_));
    EXPECT_FALSE(test::Exists(home_ / "given"));
}

TEST_F(PrepareLayoutTest, FolderThatCannotBeMadeIsNamed) {
    // A regular file named "file" blocks creating "file/work/", so the failure is certain. failed_
    // must equal the work folder exactly as given, trailing slash included.
    test::WriteFile(home_ / "file", "x");
    ProgramLayout layout = Installed();
    layout.workFolder = home_ / "file/work/";
    EXPECT_FALSE(PrepareLayout(layout, {}, failed_));
    EXPECT_EQ(failed_, layout.workFolder);
}

} // namespace
} // namespace tarvex
