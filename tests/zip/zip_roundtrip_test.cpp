// Archives written by real tools read back here, and archives written here
// read back by real tools.
#include "candidates/packer_stage.h"
#include "support/test_support.h"
#include "zip/assemble_archive.h"
#include "zip/byte_order.h"
#include "zip/extract_archive.h"
#include "zip/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace tarvex {
namespace {

using test::Quote;
using test::Shell;
using test::TempFolder;

// A small tree of files with an empty folder, odd names and a read-only file.
void MakeTree(const std::string& root) {
    Shell("mkdir -p " + Quote(root + "/dir/sub") + " " + Quote(root + "/empty"));
    test::WriteFile(root + "/a.txt", std::string(5000, 'a') + "tail\n");
    test::WriteFile(root + "/tiny", "abcd");
    test::WriteFile(root + "/zero", "");
    Shell("head -c 70000 /dev/urandom > " + Quote(root + "/dir/random.bin"));
    test::WriteFile(root + "/dir/sub/name with blanks & $x.txt", "blanks\n");
    test::WriteFile(root + "/dir/readonly.txt", "ro\n");
    // Clearing every write bit leaves 0444, so the extracted copy can be checked for both a kept
    // read bit and no write bit.
    chmod((root + "/dir/readonly.txt").c_str(), 0444);
    struct utimbuf when {
        1262347200, 1262347200
    }; // 2010-01-01 12:00:00 UTC
    utime((root + "/a.txt").c_str(), &when);
}

struct ToolCase {
    const char* name;
    // The command runs inside the tree, so the archive's entry names are relative to its root.
    const char* command; // %s: archive path; run inside the tree
};

class RealToolArchiveTest : public testing::TestWithParam<ToolCase> {};

TEST_P(RealToolArchiveTest, ListsExtractsAndTests) {
    TempFolder work;
    const std::string tree = work / "tree";
    MakeTree(tree);
    const std::string archive = work / "in.zip";
    char command[1024];
    // The quoted archive path fills the single %s; the 1024-byte buffer must hold the longest
    // command plus that path.
    std::snprintf(command, sizeof command, GetParam().command, Quote(archive).c_str());
    // Only the subshell's output goes to /dev/null; in the streamed case the inner redirect still
    // writes the archive to the path, and the command is printed on failure.
    ASSERT_EQ(Shell("cd " + Quote(tree) + " && (" + command + ") >/dev/null 2>&1"), 0) << command;

    EntryList listed;
    ASSERT_TRUE(ListEntries(archive, listed));
    // The tree holds six files, so at least six entries must be listed whatever the tool does with
    // folders.
    EXPECT_GE(listed.size(), 6u);
    EXPECT_TRUE(TestArchive(archive));
    const std::string out = work / "out";
    ASSERT_EQ(Shell("mkdir " + Quote(out)), 0);
    EntryList extracted;
    ASSERT_TRUE(ExtractArchive(archive, out, extracted));
    // Extraction must yield one entry per listed entry, folders included.
    EXPECT_EQ(extracted.size(), listed.size());
    // A recursive diff also reports a missing folder, so the empty folder must be recreated as
    // well as every file's bytes.
    EXPECT_EQ(Shell("diff -r " + Quote(tree) + " " + Quote(out)), 0);
    struct stat info {};
    ASSERT_EQ(stat((out + "/dir/readonly.txt").c_str(), &info), 0);
    // No write bit may survive for anyone, while the owner's read bit must remain.
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_NE(info.st_mode & S_IRUSR, 0u);
}

INSTANTIATE_TEST_SUITE_P(Tools, RealToolArchiveTest,
                         testing::Values(ToolCase{"InfoZip", "zip -q -r -9 %s ."},
                                         ToolCase{"InfoZipStreamed", "zip -q -r -fd -9 - . > %s"},
                                         ToolCase{"SevenZip", "7zz a -tzip -mx=9 %s ."},
                                         ToolCase{
                                             "PythonDeflated",
                                             "python3 -m zipfile -c %s a.txt tiny zero dir empty"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PythonArchives, DataDescriptorsAndZip64Read) {
    // Each kind names an archive the check helper builds with different storage: plain deflate,
    // stored data, ZIP64 records, and data descriptors after the data.
    for (const char* kind : {"deflated", "stored", "zip64", "descriptor"}) {
        TempFolder work;
        const std::string archive = work / "p.zip";
        ASSERT_EQ(test::ZipCheck("make " + Quote(archive) + " " + kind), 0);
        EXPECT_TRUE(TestArchive(archive)) << kind;
        EntryList entries;
        ASSERT_TRUE(ExtractArchive(archive, work.Path(), entries)) << kind;
        // Every kind is expected to hold the same five entries, so the checks below apply to all
        // four.
        EXPECT_EQ(entries.size(), 5u);
        EXPECT_EQ(test::ReadFile(work / "tiny"), "ab") << kind;
        EXPECT_EQ(test::ReadFile(work / "dir/b.bin").size(), 2048u) << kind;
    }
}

TEST(ZipWriter, RepackedTreeReadsBackInEveryTool) {
    TempFolder work;
    const std::string tree = work / "tree";
    MakeTree(tree);
    const std::string archive = work / "int.zip";
    AppSettings settings;
    PackerProcessSlot slot;
    EntryList entries;
    // The entry list is filled with the headers as they were written, in archive order.
    ASSERT_TRUE(RepackInternal(settings, archive, tree, entries, slot).Built());
    // Folders come after everything beneath them; every folder is there.
    std::vector<std::string> names;
    for (const EntryHeader& entry : entries)
        names.push_back(entry.name);
    // A name not found gives names.size(), which is how the empty-folder check proves presence.
    auto position = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(position("dir/sub/name with blanks & $x.txt"), position("dir/sub/"));
    EXPECT_LT(position("dir/sub/"), position("dir/"));
    // Only presence is asked of the empty folder; it has nothing beneath it to come first.
    EXPECT_LT(position("empty/"), static_cast<long>(names.size()));
    for (const EntryHeader& entry : entries) {
        if (entry.name == "tiny" || entry.name == "zero" || entry.name == "dir/random.bin") {
            EXPECT_EQ(entry.method, MethodStored) << entry.name; // small, or Deflate grows it
        }
        if (entry.name == "a.txt") {
            EXPECT_EQ(entry.method, MethodDeflate);
            // The 5004 bytes of a.txt are almost all one letter, so at -9 they must shrink under
            // 200.
            EXPECT_LT(entry.compressedSize, 200u);
        }
    }
    const std::string out = work / "unzipped";
    test::ExpectEveryToolReadsBack(archive, tree, out);
    struct stat info {};
    ASSERT_EQ(stat((out + "/a.txt").c_str(), &info), 0);
    // The mtime set in MakeTree must survive the repack and the read-back.
    EXPECT_EQ(info.st_mtime, 1262347200);
}

TEST(ZipWriter, EmptyFolderGivesAnEmptyArchive) {
    TempFolder work;
    ASSERT_EQ(Shell("mkdir " + Quote(work / "empty")), 0);
    AppSettings settings;
    PackerProcessSlot slot;
    // The list starts with one entry so the test sees that a build clears it rather than
    // appending.
    EntryList entries{EntryHeader{}};
    ASSERT_TRUE(RepackInternal(settings, work / "e.zip", work / "empty", entries, slot).Built());
    EXPECT_TRUE(entries.empty());
    // 22 bytes is the size of an end record with no comment, the whole of an archive with no
    // entries.
    EXPECT_EQ(test::ReadFile(work / "e.zip").size(), 22u);
    settings.skipInternZip = true;
    // With the internal zip skipped the build still counts as built but writes no file.
    EXPECT_TRUE(RepackInternal(settings, work / "none.zip", work / "empty", entries, slot).Built());
    EXPECT_FALSE(test::Exists(work / "none.zip"));
}

// An archive glued behind a stub that is itself a copy of its entry: the
// stored offsets count from where the archive starts (36 bytes in), so each
// is moved by 36. A ZIP64 offset of 2^64 - 36 would wrap around onto the copy
// in the stub; it is damage, and the archive does not read.
struct ShiftCase {
    const char* name;
    // Stored inside the ZIP64 extra field, since the 32-bit field holds 0xFFFFFFFF.
    std::uint64_t offset; // the entry's stored local header offset
    bool reads;
};

class ShiftedOffsetTest : public testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftedOffsetTest, MovedWithoutWrappingAround) {
    std::string local;
    Put32(local, LocalHeaderSignature);
    // Version 20 needed, then zero flags, method 0 (stored), time and date; with the one-byte name
    // and five data bytes the local record is 36 bytes.
    for (const std::uint16_t field : {20, 0, 0, 0, 0})
        Put16(local, field);
    Put32(local, 0x3610A686); // CRC-32 of "hello"
    Put32(local, 5);
    Put32(local, 5);
    Put16(local, 1);
    Put16(local, 0);
    local += "ahello";
    std::string central;
    Put32(central, CentralHeaderSignature);
    for (const std::uint16_t field : {20, 20, 0, 0, 0, 0})
        Put16(central, field);
    Put32(central, 0x3610A686);
    Put32(central, 5);
    Put32(central, 5);
    // Name length 1 and a 12-byte extra field: a 4-byte tag and size plus one 8-byte offset.
    for (const std::uint16_t field : {1, 12, 0, 0, 0})
        Put16(central, field);
    Put32(central, 0);
    Put32(central, 0xFFFFFFFF);
    central += "a";
    Put16(central, 0x0001); // ZIP64: the offset alone
    Put16(central, 8);
    Put64(central, GetParam().offset);
    std::string end;
    Put32(end, EndRecordSignature);
    for (const std::uint16_t field : {0, 0, 1, 1})
        Put16(end, field);
    Put32(end, static_cast<std::uint32_t>(central.size()));
    // The central directory really starts at 72, after both copies, while this says 36; the gap of
    // 36 is the stub the reader must add to each offset.
    Put32(end, static_cast<std::uint32_t>(local.size())); // from the archive's start
    Put16(end, 0);
    TempFolder work;
    const std::string path = work / "glued.zip";
    // The first copy is the stub, the second the archive proper.
    test::WriteFile(path, local + local + central + end);
    EntryList entries;
    EXPECT_EQ(ListEntries(path, entries), GetParam().reads);
    if (GetParam().reads) {
        ASSERT_EQ(entries.size(), 1u);
        // For the honest case the stored 0 moved by 36 lands on the second copy's header at 36.
        EXPECT_EQ(entries[0].localHeaderOffset, local.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, ShiftedOffsetTest,
                         testing::Values(ShiftCase{"Honest", 0, true},
                                         ShiftCase{"WrapsAround", ~std::uint64_t{0} - 35, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvex
