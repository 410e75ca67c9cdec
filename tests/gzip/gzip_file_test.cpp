// gzip files as real tools make them (make_gzip_inputs.sh). Read and rebuilt
// with their own streams they come back byte for byte. tarvex-cli makes
// each one smaller, and gzip -t, zcat and Python's zlib (gzipcheck.py) find
// the same members with the same header bytes, trailers, padding and
// content; BGZF, trailing garbage and truncated files stay byte for byte,
// with their reason.
#include "gzip/gzip_file.h"
#include "string_table.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;

struct GzipRow {
    const char* name;
    GzipProblem problem = GzipProblem::None;
    std::size_t members = 1;
    int reason = 0; // the message of a file left as it is
};

const GzipRow GzipRows[] = {
    {"gzip-9.gz"},
    {"gzip-1.gz"},
    {"gzip-n.gz"},
    {"named.txt.gz"},
    {"pigz.gz"},
    {"pigz-rsyncable.gz"},
    {"multi-member.gz", GzipProblem::None, 3},
    {"all-fields.gz"},
    {"tar-czf.tgz"},
    {"zero-padded.gz"},
    {"empty.gz"},
    {"bgzf.gz", GzipProblem::Bgzf, 0, IDS_GZIP_BGZF},
    {"trailing-garbage.gz", GzipProblem::TrailingData, 0, IDS_GZIP_TRAILING},
    {"truncated.gz", GzipProblem::Truncated, 0, IDS_GZIP_TRUNCATED},
    {"bad-header-crc.gz", GzipProblem::Damaged, 0, IDS_GZIP_DAMAGED},
};

class GzipFiles : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        made_ = std::make_unique<test::TempFolder>();
        ASSERT_EQ(Shell("bash " + Quote(TARVEX_GZIP_INPUTS) + " " + Quote(made_->Path()) +
                        " >/dev/null 2>&1"),
                  0);
    }
    static void TearDownTestSuite() { made_.reset(); }
    static std::string Made(const std::string& name) { return *made_ / name; }

    // Copies the rows' files into `folder` and runs tarvex-cli on them there.
    static std::string RunCli(const test::TempFolder& program, const test::TempFolder& folder,
                              const std::string& options) {
        Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program / "tarvex-cli"));
        test::WriteFile(program / "tarvex.ini",
                        "[TARVEX]\nINTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\n"
                        "ZOPFLI-ITERATIONS = 1\nINTERN-BLOCKS = 1\nLOGFILE = 1\n"
                        "ARCHIVE-TYPES = zip gz tgz\n");
        std::string names;
        for (const GzipRow& row : GzipRows) {
            Shell("cp -p " + Quote(Made(row.name)) + " " + Quote(folder / row.name));
            names += " " + Quote(folder / row.name);
        }
        // In the program's own language, as the reasons are compared with its texts.
        return test::ShellOutput("LC_ALL= LANGUAGE= LC_MESSAGES=zh_CN.UTF-8 " +
                                 Quote(program / "tarvex-cli") + " -q --json " + options + names +
                                 " 2>/dev/null");
    }

    // The JSON line of `name` in the output.
    static std::string LineOf(const std::string& output, const std::string& name) {
        const auto at = output.find("/" + std::string(name) + "\"");
        if (at == std::string::npos)
            return {};
        const auto start = output.rfind('\n', at);
        return output.substr(start == std::string::npos ? 0 : start + 1,
                             output.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
    }

    static inline std::unique_ptr<test::TempFolder> made_;
};

TEST_F(GzipFiles, ReadAsTheToolsWroteThemAndRebuiltByteForByte) {
    for (const GzipRow& row : GzipRows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = ReadFile(Made(row.name));
        GzipFile file;
        ASSERT_EQ(ReadGzip(bytes, 1u << 30, file), row.problem);
        if (row.problem != GzipProblem::None)
            continue;
        ASSERT_EQ(file.members.size(), row.members);
        std::string content;
        std::vector<std::string> streams;
        for (const GzipMember& member : file.members) {
            content += member.content;
            streams.emplace_back(
                bytes.substr(member.streamStart, member.streamEnd - member.streamStart));
        }
        EXPECT_EQ(content, test::ShellOutput("zcat " + Quote(Made(row.name))));
        EXPECT_EQ(RebuildGzip(bytes, file, streams), bytes);
    }
}

TEST_F(GzipFiles, MadeSmallerWithTheSameMembersOrLeftAsTheyAre) {
    test::TempFolder program;
    test::TempFolder folder;
    // The metadata stays with the new file.
    ASSERT_EQ(Shell("chmod 0640 " + Quote(Made("gzip-9.gz")) + " && touch -d @1600000000 " +
                    Quote(Made("gzip-9.gz"))),
              0);
    const std::string output = RunCli(program, folder, "");
    const std::string log = ReadFile(program / "tarvex.log");
    for (const GzipRow& row : GzipRows) {
        SCOPED_TRACE(row.name);
        const std::string file = folder / row.name;
        const std::string line = LineOf(output, row.name);
        if (row.problem != GzipProblem::None) {
            EXPECT_EQ(ReadFile(file), ReadFile(Made(row.name)));
            EXPECT_NE(line.find(LoadText(row.reason)), std::string::npos) << line;
            EXPECT_NE(line.find(row.problem == GzipProblem::Bgzf ? "\"skipped\"" : "\"error\""),
                      std::string::npos)
                << line;
            continue;
        }
        EXPECT_NE(line.find("\"done\""), std::string::npos) << line;
        if (std::string(row.name) == "empty.gz") {
            EXPECT_EQ(ReadFile(file), ReadFile(Made(row.name)));
        } else {
            EXPECT_LT(ReadFile(file).size(), ReadFile(Made(row.name)).size());
        }
        EXPECT_EQ(Shell("gzip -t " + Quote(file)), 0);
        EXPECT_EQ(test::ShellOutput("zcat " + Quote(file)),
                  test::ShellOutput("zcat " + Quote(Made(row.name))));
        EXPECT_EQ(Shell("python3 " + Quote(TARVEX_GZIPCHECK) + " " + Quote(Made(row.name)) + " " +
                        Quote(file)),
                  0);
    }
    struct stat kept {};
    ASSERT_EQ(stat((folder / "gzip-9.gz").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    EXPECT_EQ(kept.st_mtime, 1600000000);
    // The log names the engine that won each member.
    EXPECT_NE(log.find("gzip #3  --> "), std::string::npos) << log;
    EXPECT_NE(log.find(LoadText(IDS_GZIP_BGZF)), std::string::npos) << log;
}

// --stats counts a gzip file's streams and time as a ZIP archive's entries:
// each candidate's seconds, the streams it won.
TEST_F(GzipFiles, StatisticsCountTheStreamsAndTheTimeOfEachCandidate) {
    test::TempFolder program;
    test::TempFolder folder;
    RunCli(program, folder, "--dry-run");
    const std::string table = test::ShellOutput(
        Quote(program / "tarvex-cli") + " -q --stats --dry-run " + Quote(folder / "gzip-1.gz") +
        " " + Quote(folder / "pigz.gz") + " " + Quote(folder / "multi-member.gz") + " 2>/dev/null");
    std::istringstream rows(table.substr(table.find("\ncandidate")));
    std::uint64_t won = 0;
    double engineSeconds = 0;
    double assembly = -1;
    for (std::string line; std::getline(rows, line);) {
        std::istringstream row(line);
        std::string label;
        row >> label;
        if (label == "assembly") {
            row >> assembly;
            continue;
        }
        std::uint64_t entries = 0;
        std::int64_t saved = 0;
        double seconds = 0;
        if (!(row >> entries >> saved >> seconds))
            continue;
        won += entries;
        if (label == "LDF" || label == "ZOP" || label == "BLK")
            engineSeconds += seconds;
    }
    EXPECT_GE(won, 5u) << table; // every stream of the three files that got smaller
    EXPECT_GT(engineSeconds, 0.0) << table;
    EXPECT_GE(assembly, 0.0) << table;
}

TEST_F(GzipFiles, ADryRunChangesNothingAndSaysWhatItWouldSave) {
    test::TempFolder program;
    test::TempFolder folder;
    const std::string output = RunCli(program, folder, "--dry-run");
    for (const GzipRow& row : GzipRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReadFile(folder / row.name), ReadFile(Made(row.name)));
    }
    const std::string line = LineOf(output, "gzip-1.gz");
    EXPECT_NE(line.find("\"dry_run\":true"), std::string::npos) << line;
    EXPECT_EQ(line.find("\"saved\":0,"), std::string::npos) << line;
}

// With an output folder the original keeps every byte; the
// smaller file goes into the folder under its own name.
TEST_F(GzipFiles, AnOutputFolderLeavesTheOriginalAsItIs) {
    test::TempFolder program;
    test::TempFolder folder;
    ASSERT_EQ(Shell("mkdir " + Quote(folder / "out")), 0);
    RunCli(program, folder, "-o " + Quote(folder / "out"));
    EXPECT_TRUE(ReadFile(folder / "gzip-1.gz") == ReadFile(Made("gzip-1.gz")));
    EXPECT_TRUE(test::ShellOutput("zcat " + Quote(folder / "out/gzip-1.gz")) ==
                test::ShellOutput("zcat " + Quote(Made("gzip-1.gz"))));
}

// A member's content is held at its own size: a small file of many tiny
// members must not hold a large buffer for each.
TEST(GzipMembers, ContentHeldAtItsOwnSize) {
    const std::string emptyMember("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0", 20);
    std::string bytes;
    for (int m = 0; m < 256; ++m)
        bytes += emptyMember;
    GzipFile file;
    ASSERT_EQ(ReadGzip(bytes, 1u << 30, file), GzipProblem::None);
    ASSERT_EQ(file.members.size(), 256u);
    std::size_t held = 0;
    for (const GzipMember& member : file.members)
        held += member.content.capacity();
    EXPECT_LT(held, std::size_t{1} << 20);
}

// The counting pass finds each member's content size (what reading will
// hold) without holding it, whatever the trailer claims, and is bounded as
// the read is; the read then holds each at that size.
TEST(GzipMembers, MeasuredAsReadWithoutTrustingTheTrailer) {
    const std::string big(3u << 20, 'z');
    std::string bytes = test::ShellOutput("printf 'hello\\n' | gzip -9n");
    std::string second = test::ShellOutput("head -c 3145728 /dev/zero | tr '\\0' z | gzip -1n");
    // A trailer that claims 7 bytes: the read refuses it, the count does not believe it.
    second.replace(second.size() - 4, 4, std::string("\x07\0\0\0", 4));
    bytes += second;
    std::vector<std::uint64_t> sizes;
    ASSERT_EQ(MeasureGzip(bytes, 1u << 30, sizes), GzipProblem::None);
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{6, big.size()}));
    EXPECT_EQ(MeasureGzip(bytes, big.size(), sizes), GzipProblem::TooLarge);
    GzipFile file;
    EXPECT_EQ(ReadGzip(bytes, 1u << 30, file, {6, big.size()}), GzipProblem::Damaged);
    EXPECT_EQ(file.members.size(), 1u);
}

} // namespace
} // namespace tarvex
