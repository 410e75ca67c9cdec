// tarvex-cli --deep over archives whose entries lists and signatures the
// deep mode has no rule of its own for vouch for (make_bundles.sh): a zipped
// macOS application bundle sealed by _CodeSignature/CodeResources, a release
// bundle with SHA256SUMS, .sha1 and .sha256 files and a detached gpg
// signature over SHA256SUMS. Afterwards, unpacked, sha256sum -c, sha1sum -c,
// gpg --verify and the seal still pass; an image nothing names is made
// smaller; the same images and archives with nothing naming them are all
// made smaller; and the log says which entry vouched.
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;
using test::ShellOutput;

const std::string DeepFolder =
    std::string(TARVEX_BUNDLE_INPUTS).substr(0, std::string(TARVEX_BUNDLE_INPUTS).rfind('/'));

struct BundleRow {
    const char* name;
    // Shell commands run in the unpacked result ("%g" the gpg home); each
    // must succeed.
    std::vector<std::string> checks;
    // The entries the deep mode made smaller; every other entry stays byte
    // for byte.
    std::vector<std::string> deepened;
    // Lines the log must hold.
    std::vector<std::string> logged;
};

const BundleRow BundleRows[] = {
    {"release.zip",
     {"sha256sum -c --strict SHA256SUMS", "sha1sum -c --strict tool-1.0.jar.sha1",
      "sha256sum -c --strict logo.png.sha256",
      "GNUPGHOME=%g gpg --batch --verify SHA256SUMS.asc SHA256SUMS"},
     {"shot.png"},
     {"left as they are (a digest in SHA256SUMS): 3 entries",
      "left as they are (the signature file SHA256SUMS.asc): 1 entries"}},
    {"release-unsigned.zip",
     {"sha256sum -c --strict SHA256SUMS", "sha1sum -c --strict tool-1.0.jar.sha1",
      "sha256sum -c --strict logo.png.sha256"},
     {"shot.png"},
     {"left as they are (a digest in SHA256SUMS): 3 entries"}},
    {"release-unlisted.zip", {}, {"logo.png", "shot.png", "tool-1.0.jar", "tool-1.0.tar.gz"}, {}},
    {"macos-app.zip",
     {"python3 " + DeepFolder + "/coderesources_check.py Demo.app/Contents"},
     {"screenshot.png"},
     {"left as they are (a digest in Demo.app/Contents/_CodeSignature/CodeResources): 3 "
      "entries"}},
    {"macos-unsealed.zip",
     {},
     {"Demo.app/Contents/Resources/background.png", "Demo.app/Contents/Resources/icon.png",
      "Demo.app/Contents/Resources/photo.jpg", "screenshot.png"},
     {}},
};

// The JSON line of `name` in the output.
std::string LineOf(const std::string& output, const std::string& name) {
    const auto at = output.find("/" + name + "\"");
    if (at == std::string::npos)
        return {};
    const auto start = output.rfind('\n', at) + 1; // npos + 1 is 0
    return output.substr(start, output.find('\n', at) - start);
}

class VouchingBundles : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"gpg", "gpgconf", "cjpeg", "zip", "unzip", "sha256sum"})
            if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0)
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_EQ(Shell("bash " + Quote(TARVEX_BUNDLE_INPUTS) + " " + Quote(made_.Path()) +
                        " >/dev/null 2>&1"),
                  0)
            << "make_bundles.sh failed";
        ASSERT_EQ(Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program_ / "tarvex-cli")), 0);
        test::WriteFile(program_ / "tarvex.ini",
                        "[TARVEX]\nINTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\n"
                        "ZOPFLI-ITERATIONS = 1\nINTERN-BLOCKS = 1\nLOGFILE = 1\n");
    }
    void TearDown() override {
        Shell("GNUPGHOME=" + Quote(made_ / "gnupg") + " gpgconf --kill all >/dev/null 2>&1");
    }

    test::TempFolder made_;
    test::TempFolder program_;
};

TEST_F(VouchingBundles, ListsAndSignaturesStillHold) {
    test::TempFolder run;
    std::string names;
    for (const BundleRow& row : BundleRows) {
        ASSERT_EQ(Shell("cp " + Quote(made_ / row.name) + " " + Quote(run / row.name)), 0);
        names += " " + Quote(run / row.name);
    }
    const std::string output =
        ShellOutput("LC_ALL=C.UTF-8 LANGUAGE= " + Quote(program_ / "tarvex-cli") +
                    " -q --json --deep" + names + " 2>/dev/null");
    const std::string log = test::WithoutTimes(ReadFile(program_ / "tarvex.log"));
    for (const BundleRow& row : BundleRows) {
        SCOPED_TRACE(row.name);
        const std::string line = LineOf(output, row.name);
        EXPECT_NE(line.find("\"status\":\"done\""), std::string::npos) << output << log;
        const std::string was = run / (std::string(row.name) + ".was");
        const std::string now = run / (std::string(row.name) + ".now");
        ASSERT_EQ(Shell("mkdir " + Quote(was) + " " + Quote(now) + " && unzip -q " +
                        Quote(made_ / row.name) + " -d " + Quote(was) + " && unzip -q " +
                        Quote(run / row.name) + " -d " + Quote(now)),
                  0);
        for (std::string check : row.checks) {
            for (auto at = check.find("%g"); at != std::string::npos; at = check.find("%g"))
                check.replace(at, 2, Quote(made_ / "gnupg"));
            EXPECT_EQ(Shell("cd " + Quote(now) + " && (" + check + ") >/dev/null 2>&1"), 0)
                << check;
        }
        // Which files differ from the original's: exactly those deepened,
        // each named in the JSON.
        std::string changed =
            ShellOutput("cd " + Quote(was) +
                        " && find . -type f | LC_ALL=C sort | while read -r f; do cmp -s "
                        "\"$f\" " +
                        Quote(now) + "/\"$f\" || echo \"${f#./}\"; done");
        std::string expected;
        for (const std::string& name : row.deepened) {
            expected += name + "\n";
            EXPECT_NE(line.find("{\"name\":\"" + name + "\""), std::string::npos) << line;
        }
        EXPECT_EQ(changed, expected);
        for (const std::string& logged : row.logged)
            EXPECT_NE(log.find(logged), std::string::npos) << logged << "\n" << log;
        // Whatever changed holds the same by its kind.
        EXPECT_EQ(Shell("python3 " + Quote(TARVEX_DEEPCHECK) + " same " + Quote(made_ / row.name) +
                        " " + Quote(run / row.name)),
                  0);
    }
}

// In Chinese the log names the entry that vouched the same way.
TEST_F(VouchingBundles, TheChineseLogNamesTheEntryThatVouched) {
    test::TempFolder run;
    ASSERT_EQ(Shell("cp " + Quote(made_ / "release.zip") + " " + Quote(run / "release.zip")), 0);
    ASSERT_EQ(Shell("LC_ALL= LANGUAGE= LC_MESSAGES=zh_CN.UTF-8 " + Quote(program_ / "tarvex-cli") +
                    " -q --deep " + Quote(run / "release.zip") + " >/dev/null 2>&1"),
              0);
    const std::string log = ReadFile(program_ / "tarvex.log");
    for (const char* line : {"保持原样 (SHA256SUMS 中的摘要): 3 个条目",
                             "保持原样 (签名文件 SHA256SUMS.asc): 1 个条目"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

} // namespace
} // namespace tarvex
