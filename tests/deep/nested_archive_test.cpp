// Archives held as entries (make_nested_inputs.sh: zip, jar and Python's
// zipfile made them) made smaller through DeepenContent as the worker calls
// it. Each result is smaller, SameArchiveContent takes it, Python's zipfile
// (nestcheck.py) finds the same entries, headers and content (or the same by
// kind, one level down), a stored entry still stored; what must stay (an
// archive below the depth, a damaged, signed or encrypted one, a stored
// archive in a JAR) stays byte for byte; the EPUB inside still passes
// epubcheck. The comparison refuses every change of name, order, header,
// comment or content.
#include "deep/deep_content.h"
#include "deep/nested_archive.h"
#include "foundation/file_utils.h"
#include "support/test_support.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;
using test::ShellOutput;

const std::string NestCheck =
    std::string(TARVEX_DEEP_INPUTS).substr(0, std::string(TARVEX_DEEP_INPUTS).rfind('/')) +
    "/nestcheck.py";

class NestedArchives : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        made_ = std::make_unique<test::TempFolder>();
        ASSERT_EQ(Shell("bash " + Quote(TARVEX_DEEP_INPUTS) + " " + Quote(made_->Path()) +
                        " >/dev/null 2>&1"),
                  0);
    }
    static void TearDownTestSuite() { made_.reset(); }
    static std::string Made(const std::string& name) { return *made_ / name; }

    void SetUp() override {
        ASSERT_TRUE(CreateFolder(scratch_ / "s"));
        options_.scratchFolder = scratch_ / "s";
        options_.streams.zopfliIterations = 5;
        options_.streams.threads = 2;
    }
    void TearDown() override { EXPECT_TRUE(IsFolderEmpty(options_.scratchFolder)); }

    static std::unique_ptr<test::TempFolder> made_;
    test::TempFolder scratch_;
    DeepOptions options_;
};

std::unique_ptr<test::TempFolder> NestedArchives::made_;

struct DeepenRow {
    const char* name;
    unsigned depth;
    bool smaller;                      // a result is expected
    std::vector<std::string> kept;     // paths whose content stays byte for byte
    std::vector<std::string> deepened; // paths whose content changed, as nestcheck.py names them
};

const DeepenRow DeepenRows[] = {
    {"zip-stored.zip", 2, true, {}, {"inner.zip"}},
    {"zip-deflated.zip", 2, true, {}, {"mixed.zip"}},
    {"app.war", 2, true, {"WEB-INF/lib/app.jar/demo/lib.jar"}, {"WEB-INF/lib/app.jar"}},
    {"books.zip", 2, true, {"book.epub/mimetype"}, {"book.epub"}},
    // The gzip file and the PNG of the plain JAR deepened, the signed JAR's
    // entries only re-packed.
    {"libs.war",
     2,
     true,
     {"WEB-INF/lib/signed.jar/data.gz", "WEB-INF/lib/signed.jar/img/image.png"},
     {"WEB-INF/lib/lib.jar", "WEB-INF/lib/lib.jar/data.gz", "WEB-INF/lib/lib.jar/img/image.png",
      "WEB-INF/lib/signed.jar"}},
    // The PNG inside the JAR is named by the WAR's SHA256SUMS.
    {"listed.war",
     2,
     true,
     {"WEB-INF/lib/lib.jar/img/image.png"},
     {"WEB-INF/lib/lib.jar", "WEB-INF/lib/lib.jar/data.gz"}},
    {"two-levels.zip", 2, true, {"mid.zip/inner.zip"}, {"mid.zip"}},
    {"two-levels.zip", 1, true, {"mid.zip"}, {}},
    {"damaged.zip", 2, true, {"bad.zip"}, {}},
    {"apk.zip", 2, true, {"signed.apk"}, {}},
    {"encrypted.zip", 2, true, {"locked.zip"}, {}},
    // Left as they are: no depth, damaged, signed over its bytes, encrypted.
    {"zip-stored.zip", 0, false, {}, {}},
    {"bad.zip", 2, false, {}, {}},
    {"signed.apk", 2, false, {}, {}},
    {"locked.zip", 2, false, {}, {}},
};

TEST_F(NestedArchives, EachIsSmallerAndHoldsTheSame) {
    for (const DeepenRow& row : DeepenRows) {
        SCOPED_TRACE(std::string(row.name) + " at depth " + std::to_string(row.depth));
        const std::string original = ReadFile(Made(row.name));
        options_.depth = row.depth;
        const auto deeper = DeepenContent(DeepKind::Zip, original, options_);
        EXPECT_EQ(DeepenArchive(original, options_).has_value(), row.smaller);
        ASSERT_EQ(deeper.has_value(), row.smaller);
        if (!deeper)
            continue;
        EXPECT_LT(deeper->size(), original.size());
        EXPECT_TRUE(SameArchiveContent(original, *deeper, options_));
        const std::string result = scratch_ / "result.zip";
        test::WriteFile(result, *deeper);
        EXPECT_EQ(Shell("unzip -tqq " + Quote(result)), 0);
        std::string kept;
        for (const std::string& path : row.kept)
            kept += " " + Quote(path);
        std::string deepened;
        for (const std::string& path : row.deepened)
            deepened += path + "\n";
        const std::string check = "python3 " + Quote(NestCheck) + " " + Quote(Made(row.name)) +
                                  " " + Quote(result) + kept;
        EXPECT_EQ(Shell(check + " >/dev/null"), 0) << ShellOutput(check);
        EXPECT_EQ(ShellOutput(check), deepened);
    }
}

// The signed JAR inside the WAR still verifies: its entries hold what its
// signature covers.
TEST_F(NestedArchives, SignedJarInsideStillVerifies) {
    const std::string original = ReadFile(Made("libs.war"));
    const auto deeper = DeepenContent(DeepKind::Zip, original, options_);
    ASSERT_TRUE(deeper);
    test::WriteFile(scratch_ / "libs.war", *deeper);
    const std::string jar = scratch_ / "signed.jar";
    ASSERT_EQ(Shell("unzip -p " + Quote(scratch_ / "libs.war") + " WEB-INF/lib/signed.jar >" +
                    Quote(jar)),
              0);
    EXPECT_NE(ReadFile(jar),
              ShellOutput("unzip -p " + Quote(Made("libs.war")) + " WEB-INF/lib/signed.jar"));
    EXPECT_NE(ShellOutput("jarsigner -verify " + Quote(jar)).find("jar verified."),
              std::string::npos);
}

// The EPUB re-packed inside its archive keeps "mimetype" first, stored,
// without an extra field, and epubcheck still finds it valid.
TEST_F(NestedArchives, EpubInsideStaysValid) {
    const std::string original = ReadFile(Made("books.zip"));
    const auto deeper = DeepenContent(DeepKind::Zip, original, options_);
    ASSERT_TRUE(deeper);
    test::WriteFile(scratch_ / "books.zip", *deeper);
    const std::string epub = scratch_ / "book.epub";
    ASSERT_EQ(Shell("unzip -p " + Quote(scratch_ / "books.zip") + " book.epub >" + Quote(epub)), 0);
    EXPECT_EQ(
        Shell("python3 -c 'import sys, zipfile; i = zipfile.ZipFile(sys.argv[1]).infolist()[0]; "
              "sys.exit(not (i.filename == \"mimetype\" and i.compress_type == 0 and "
              "i.extra == b\"\"))' " +
              Quote(epub)),
        0);
    EXPECT_EQ(Shell("java -XX:TieredStopAtLevel=1 -jar /usr/share/java/epubcheck.jar " +
                    Quote(epub) + " >/dev/null 2>&1"),
              0);
}

struct SameRow {
    const char* changed; // compared with base.zip
    bool same;
};

const SameRow SameRows[] = {
    {"base.zip", true},           {"level9.zip", true}, // every entry packed harder
    {"inner-repacked.zip", true}, // the nested archive's entries packed harder
    {"renamed.zip", false},       {"comment.zip", false},       {"changed.zip", false},
    {"reordered.zip", false},     {"deflated.zip", false},      // a stored entry no longer stored
    {"time.zip", false},          {"inner-changed.zip", false}, // an entry of the nested archive
                                                                // changed
};

TEST_F(NestedArchives, SameContentOnlyWhenEverythingButTheDataIsTheSame) {
    const std::string base = ReadFile(Made("base.zip"));
    for (const SameRow& row : SameRows) {
        SCOPED_TRACE(row.changed);
        EXPECT_EQ(SameArchiveContent(base, ReadFile(Made(row.changed)), options_), row.same);
    }
    // Not an archive, or cut short.
    EXPECT_FALSE(SameArchiveContent(base, "PK\x03\x04 but nothing more", options_));
    EXPECT_FALSE(SameArchiveContent(base, base.substr(0, base.size() - 1), options_));
    // One level down is not allowed at depth 1: the nested archive differs.
    options_.depth = 1;
    EXPECT_FALSE(SameArchiveContent(base, ReadFile(Made("inner-repacked.zip")), options_));
}

TEST_F(NestedArchives, AStopGivesNothing) {
    std::atomic<bool> stop{true};
    options_.streams.stopRequested = &stop;
    const std::string original = ReadFile(Made("zip-deflated.zip"));
    EXPECT_FALSE(DeepenArchive(original, options_));
    EXPECT_FALSE(SameArchiveContent(original, original, options_));
}

// Many entries, each within the bound, that hold more than four times it in
// all (a bomb's shape): left as they are. One fewer is worked on.
TEST_F(NestedArchives, AnArchiveHoldingTooMuchInAllIsLeft) {
    const auto made = [&](int entries) {
        const std::string path = scratch_ / ("many" + std::to_string(entries) + ".zip");
        EXPECT_EQ(Shell("python3 -c 'import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED, "
                        "compresslevel=1) as z:\n"
                        "    for i in range(int(sys.argv[2])):\n"
                        "        z.writestr(\"t%d.txt\" % i, b\"words and more words %d\\n\" % i "
                        "* 2800)' " +
                        Quote(path) + " " + std::to_string(entries)),
                  0);
        const std::string bytes = ReadFile(path);
        std::filesystem::remove(path);
        return bytes;
    };
    options_.maxContent = 64u << 10;
    EXPECT_TRUE(DeepenArchive(made(4), options_));
    EXPECT_FALSE(DeepenArchive(made(5), options_));
}

// A nested archive whose local header says otherwise than its central
// record (flags, time) is left as it is: re-packing it would write the
// central values into the local header. The same archive agreeing is
// made smaller.
TEST_F(NestedArchives, ALocalHeaderThatDisagreesLeavesTheArchive) {
    for (const char* kind : {"deflated-fast", "local-encrypted", "local-utf8", "central-utf8",
                             "local-time", "local-date", "local-descriptor-flag"}) {
        SCOPED_TRACE(kind);
        const std::string path = scratch_ / "made.zip";
        ASSERT_EQ(test::ZipCheck("make " + Quote(path) + " " + kind), 0);
        const std::string original = ReadFile(path);
        std::filesystem::remove(path);
        EXPECT_EQ(DeepenArchive(original, options_).has_value(),
                  std::string(kind) == "deflated-fast");
    }
}

// Calls at once share the scratch folder without sharing a file.
TEST_F(NestedArchives, CallsAtOnceEachGetTheirOwnFiles) {
    const std::string original = ReadFile(Made("two-levels.zip"));
    options_.streams.threads = 1;
    const auto alone = DeepenArchive(original, options_);
    ASSERT_TRUE(alone);
    std::vector<std::optional<std::string>> results(4);
    {
        std::vector<std::jthread> threads;
        for (auto& result : results)
            threads.emplace_back([&] { result = DeepenArchive(original, options_); });
    }
    for (const auto& result : results)
        EXPECT_EQ(result, alone);
}

} // namespace
} // namespace tarvex
