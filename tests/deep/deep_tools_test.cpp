// tarvex-cli --deep over archives that hold compressed content of their own,
// each made by its own tools (make_deep_inputs.sh): nested archives, PNG,
// JPEG and gzip entries made smaller, and afterwards the tools still agree
// (java, jarsigner, epubcheck, pip, unzip, gzip) and every entry holds the
// same by its kind (deepcheck.py: nested archives entry by entry, gzip and
// PNG decompressed, JPEG decoded by djpeg to the same pixels). Entries that
// a signature or a hash list vouches for stay byte for byte. Without --deep
// the same files keep every entry's content byte for byte.
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;

struct DeepRow {
    const char* name;
    // Shell commands that must succeed on the file as made, after the
    // default run and after the deep run; "%f" is the file, "%t" a fresh
    // folder.
    std::vector<std::string> checks;
    // The kinds the deep run must name among the archive's new entries
    // (--json "deep_entries"); the deep result is then smaller than the
    // default's. Empty for an archive whose entries something vouches for:
    // the deep run leaves every entry byte for byte.
    std::vector<std::string> kinds;
    // Checks only after the deep run: the default road may compress a
    // stored entry of a plain zip; the deep mode keeps a stored archive stored.
    std::vector<std::string> deepChecks = {};
};

std::string Expand(std::string command, const std::string& file, const std::string& folder) {
    for (auto [mark, value] : {std::pair{"%f", Quote(file)}, {"%t", Quote(folder)}})
        for (auto at = command.find(mark); at != std::string::npos; at = command.find(mark))
            command.replace(at, 2, value);
    return command;
}

// Runs every check of the row on `file`; gives the first that failed.
std::string FailingCheck(const std::vector<std::string>& checks, const std::string& file) {
    for (const std::string& check : checks) {
        test::TempFolder scratch;
        const std::string command = Expand(check, file, scratch.Path());
        if (Shell("(" + command + ") >/dev/null 2>&1") != 0)
            return command;
    }
    return {};
}

int DeepCheck(const std::string& command, const std::string& a, const std::string& b = {}) {
    return Shell("python3 " + Quote(TARVEX_DEEPCHECK) + " " + command + " " + Quote(a) +
                 (b.empty() ? "" : " " + Quote(b)));
}

// The JSON line of `name` in the output.
std::string LineOf(const std::string& output, const std::string& name) {
    const auto at = output.find("/" + name + "\"");
    if (at == std::string::npos)
        return {};
    const auto start = output.rfind('\n', at) + 1; // npos + 1 is 0
    return output.substr(start, output.find('\n', at) - start);
}

const std::string FormatCheck = std::string("python3 ") + TARVEX_FORMATCHECK;
const std::string EpubCheck = "java -XX:TieredStopAtLevel=1 -jar /usr/share/java/epubcheck.jar ";
const std::string UnzipTest = "unzip -tq %f";

const DeepRow DeepRows[] = {
    {"app.war",
     {UnzipTest, "unzip -p %f WEB-INF/lib/lib.jar > %t/lib.jar && java -jar %t/lib.jar | "
                 "grep -qx 'hello 15492'"},
     {"ZIP", "PNG"}},
    {"stored-inner.zip",
     {UnzipTest, "unzip -p %f inner.zip > %t/inner.zip && unzip -tq %t/inner.zip"},
     {"ZIP"},
     {FormatCheck + " stored %f inner.zip"}},
    {"deflated-inner.zip",
     {UnzipTest, "unzip -p %f inner.zip > %t/inner.zip && unzip -tq %t/inner.zip"},
     {"ZIP"}},
    {"book.epub", {EpubCheck + "%f", FormatCheck + " mimetype %f"}, {"PNG", "JPEG"}},
    {"books.zip",
     {UnzipTest, "unzip -p %f book.epub > %t/book.epub && " + EpubCheck + "%t/book.epub && " +
                     FormatCheck + " mimetype %t/book.epub"},
     {"ZIP"}},
    {"media.zip",
     {UnzipTest, "unzip -p %f notes.txt.gz | gzip -t",
      "cd %t && unzip -q %f && for j in *.jpg; do djpeg $j > /dev/null || exit 1; done"},
     {"PNG", "JPEG", "GZ"}},
    {"signed.jar",
     {"jarsigner -verify %f | grep -q 'jar verified'", "java -jar %f | grep -qx 'hello 15492'"},
     {}},
    {"demo-1.0-py3-none-any.whl",
     {"python3 " + std::string(TARVEX_DEEPCHECK) + " record %f",
      "python3 -m pip install -q --no-index --no-deps --no-compile --target %t/site %f"
      " && cd %t && PYTHONPATH=site python3 -c 'import demo; print(demo.GREETING)'"},
     {}},
    {"signed.odt", {UnzipTest, FormatCheck + " mimetype %f"}, {}},
};

// The tools make_deep_inputs.sh and the rows' checks run.
const char* const Tools[] = {"java",  "javac", "jar",      "jarsigner", "keytool", "convert",
                             "cjpeg", "djpeg", "wrjpgcom", "zip",       "unzip",   "gzip"};

class DeepModeFiles : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : Tools)
            if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0)
                GTEST_SKIP() << tool << " is not installed";
        if (!test::Exists("/usr/share/java/epubcheck.jar"))
            GTEST_SKIP() << "epubcheck is not installed";
        ASSERT_EQ(Shell("bash " + Quote(TARVEX_DEEP_TOOL_INPUTS) + " " + Quote(made_.Path()) +
                        " >/dev/null 2>&1"),
                  0)
            << "make_deep_inputs.sh failed";
        ASSERT_EQ(Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program_ / "tarvex-cli")), 0);
        test::WriteFile(program_ / "tarvex.ini",
                        "[TARVEX]\nINTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\n"
                        "ZOPFLI-ITERATIONS = 1\nINTERN-BLOCKS = 1\nLOGFILE = 1\n"
                        "ARCHIVE-TYPES = zip epub odt jar war whl\n");
    }

    // Copies every row's file into `folder` and runs tarvex-cli on them there.
    std::string RunCli(const test::TempFolder& folder, const std::string& options) {
        std::string names;
        for (const DeepRow& row : DeepRows) {
            Shell("cp " + Quote(made_ / row.name) + " " + Quote(folder / row.name));
            names += " " + Quote(folder / row.name);
        }
        return test::ShellOutput(Quote(program_ / "tarvex-cli") + " -q --json " + options + names +
                                 " 2>/dev/null");
    }

    test::TempFolder made_;
    test::TempFolder program_;
};

TEST_F(DeepModeFiles, ToolsStillAgreeAndEveryEntryHoldsTheSame) {
    for (const DeepRow& row : DeepRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FailingCheck(row.checks, made_ / row.name), "")
            << "the file as made is not valid";
    }
    test::TempFolder plain;
    test::TempFolder deep;
    const std::string plainOutput = RunCli(plain, "");
    const std::string deepOutput = RunCli(deep, "--deep");
    const std::string log = ReadFile(program_ / "tarvex.log");
    for (const DeepRow& row : DeepRows) {
        SCOPED_TRACE(row.name);
        const std::string original = made_ / row.name;
        const std::string plainFile = plain / row.name;
        const std::string deepFile = deep / row.name;
        const std::string plainLine = LineOf(plainOutput, row.name);
        const std::string deepLine = LineOf(deepOutput, row.name);

        // Without --deep: the default road, every entry's content byte for byte.
        EXPECT_NE(plainLine.find("\"status\":\"done\""), std::string::npos) << plainOutput;
        EXPECT_EQ(plainLine.find("\"deep_entries\":[{"), std::string::npos) << plainLine;
        EXPECT_EQ(DeepCheck("bytes", original, plainFile), 0);
        EXPECT_EQ(FailingCheck(row.checks, plainFile), "");

        EXPECT_NE(deepLine.find("\"status\":\"done\""), std::string::npos) << deepOutput << log;
        EXPECT_EQ(DeepCheck("same", original, deepFile), 0);
        EXPECT_EQ(FailingCheck(row.checks, deepFile), "");
        EXPECT_EQ(FailingCheck(row.deepChecks, deepFile), "");
        if (row.kinds.empty()) {
            // Vouched for: nothing deep, so the default's result.
            EXPECT_EQ(DeepCheck("bytes", original, deepFile), 0);
            EXPECT_NE(deepLine.find("\"deep_saved\":0"), std::string::npos) << deepLine;
            EXPECT_EQ(deepLine.find("\"kind\":"), std::string::npos) << deepLine;
            EXPECT_EQ(ReadFile(deepFile), ReadFile(plainFile));
            continue;
        }
        EXPECT_LT(ReadFile(deepFile).size(), ReadFile(plainFile).size()) << deepLine;
        EXPECT_EQ(deepLine.find("\"deep_saved\":0"), std::string::npos) << deepLine;
        for (const std::string& kind : row.kinds)
            EXPECT_NE(deepLine.find("\"kind\":\"" + kind + "\""), std::string::npos)
                << kind << " in " << deepLine;
    }
}

} // namespace
} // namespace tarvex
