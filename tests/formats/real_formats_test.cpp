// tarvex-cli over real files of the ZIP-based formats, each made by its own
// tools (make_real_files.sh): each one made smaller, still valid by its
// format's own checker, holding the same files in the same order (the
// zipaligned archive still aligned); the APK-signed archive refused and left
// byte for byte.
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;

struct RealFile {
    const char* name;
    // Shell commands that must succeed on the file before and after; "%f" is
    // the file, "%t" a fresh folder.
    std::vector<std::string> checks;
    bool refused = false;
};

std::string Expand(std::string command, const std::string& file, const std::string& folder) {
    for (auto [mark, value] : {std::pair{"%f", Quote(file)}, {"%t", Quote(folder)}})
        for (auto at = command.find(mark); at != std::string::npos; at = command.find(mark))
            command.replace(at, 2, value);
    return command;
}

// Runs every check of the row on `file`; gives the first that failed.
std::string FailingCheck(const RealFile& row, const std::string& file) {
    for (const std::string& check : row.checks) {
        test::TempFolder scratch;
        const std::string command = Expand(check, file, scratch.Path());
        if (Shell("(" + command + ") >/dev/null 2>&1") != 0)
            return command;
    }
    return {};
}

void ProcessAndCheck(const RealFile& row, const std::string& madeFolder) {
    test::TempFolder program;
    test::TempFolder data;
    const std::string file = data / row.name;
    const std::string original = data / (std::string(row.name) + ".orig");
    ASSERT_EQ(Shell("cp " + Quote(madeFolder + "/" + row.name) + " " + Quote(file) + " && cp " +
                    Quote(file) + " " + Quote(original)),
              0);
    ASSERT_EQ(FailingCheck(row, file), "") << "the file as made is not valid";

    ASSERT_EQ(Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program / "tarvex-cli")), 0);
    test::WriteFile(program / "tarvex.ini",
                    "[TARVEX]\nPACKER-EXE-1 = zip\nPACKER-CMD-1 = -9 -X -r -q %1 %2\n"
                    "INTERN-LIBDEFLATE = 1\nLOGFILE = 1\n"
                    "ARCHIVE-TYPES = zip epub odt xlsx jar whl xpi apk\n");
    // In the program's own language, as the log check below reads it; the
    // reasons on standard error are left out of the rows.
    const int status =
        Shell("LC_ALL= LANGUAGE= LC_MESSAGES=zh_CN.UTF-8 " + Quote(program / "tarvex-cli") +
              " -q " + Quote(file) + " > " + Quote(program / "out.txt") + " 2> /dev/null");
    const std::string output = ReadFile(program / "out.txt");
    const std::string log = ReadFile(program / "tarvex.log");

    if (row.refused) {
        EXPECT_NE(status, 0) << output;
        EXPECT_EQ(ReadFile(file), ReadFile(original)) << "a refused file must stay byte for byte";
        EXPECT_EQ(output.rfind("error\t", 0), 0u) << output;
        EXPECT_NE(log.find("未改动"), std::string::npos) << log;
        return;
    }
    EXPECT_EQ(status, 0) << output << log;
    EXPECT_EQ(output.rfind("done\t", 0), 0u) << output << log;
    EXPECT_LT(ReadFile(file).size(), ReadFile(original).size()) << output;
    EXPECT_EQ(test::ZipCheck("same " + Quote(file) + " " + Quote(original)), 0);
    EXPECT_EQ(Shell("python3 " + Quote(TARVEX_FORMATCHECK) + " order " + Quote(file) + " " +
                    Quote(original)),
              0)
        << "the entry order changed";
    EXPECT_EQ(FailingCheck(row, file), "");
}

const std::string FormatCheck = std::string("python3 ") + TARVEX_FORMATCHECK;
const std::string ZipTest = "python3 -m zipfile -t %f";

const RealFile RealFiles[] = {
    {"book.epub",
     {FormatCheck + " mimetype %f",
      "java -XX:TieredStopAtLevel=1 -jar /usr/share/java/epubcheck.jar %f"}},
    {"text.odt", {FormatCheck + " mimetype %f", ZipTest}},
    {"sheet.xlsx", {ZipTest, FormatCheck + " first %f '[Content_Types].xml'"}},
    {"app.jar",
     {"java -jar %f | grep -qx 'hello 15492'",
      FormatCheck + " first %f META-INF/ META-INF/MANIFEST.MF",
      FormatCheck + " stored %f demo/lib.jar"}},
    {"signed.jar",
     {"jarsigner -verify %f | grep -q 'jar verified'", "java -jar %f | grep -qx 'hello 15492'",
      FormatCheck + " first %f META-INF/MANIFEST.MF"}},
    {"demo-1.0-py3-none-any.whl",
     {ZipTest, "python3 -m pip install -q --no-index --no-deps --no-compile --target %t/site %f"
               " && cd %t && PYTHONPATH=site python3 -c 'import demo; print(demo.GREETING)'"}},
    {"addon.xpi", {ZipTest, FormatCheck + " first %f manifest.json"}},
    {"signed.apk", {ZipTest}, true},
    {"aligned.apk", {ZipTest, "zipalign -c 4 %f"}},
};

// One test over the whole table, so that the files are made once.
TEST(RealFormatFiles, StayValidAndTheSameOrAreRefusedUntouched) {
    test::TempFolder made;
    ASSERT_EQ(Shell("bash " + Quote(TARVEX_MAKE_REAL_FILES) + " " + Quote(made.Path())), 0)
        << "make_real_files.sh failed";
    for (const RealFile& row : RealFiles) {
        SCOPED_TRACE(row.name);
        ProcessAndCheck(row, made.Path());
    }
}

} // namespace
} // namespace tarvex
