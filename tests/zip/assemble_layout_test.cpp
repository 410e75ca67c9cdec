// The exact layout of the archives we assemble.
#include "support/test_support.h"
#include "zip/assemble_archive.h"
#include "zip/byte_order.h"
#include "zip/extract_archive.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

using test::TempFolder;

// Returns a raw pointer at `offset` into `bytes` with no bounds check, so the field read there
// must lie within the string; the layout test asserts the exact total size before any field is
// read.
const unsigned char* At(const std::string& bytes, std::size_t offset) {
    return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

// One stored entry "Dir\x.txt" holding "hello", written with an extra field
// in its local header and a data descriptor after its data.
std::string SourceWithExtraAndDescriptor() {
    // The name keeps a backslash, so the layout test can show that the assembled archive copies
    // the stored name bytes and does not convert them.
    const std::string name = "Dir\\x.txt";
    const std::string data = "hello";
    const std::uint32_t crc = 0x3610A686; // crc32("hello")
    std::string zip;
    Put32(zip, LocalHeaderSignature);
    Put16(zip, 20);
    // With the data-descriptor flag set, the local header carries zero for its CRC-32 and both
    // sizes, and the real values follow the data.
    Put16(zip, FlagDataDescriptor);
    Put16(zip, MethodStored);
    Put16(zip, 0x6000);
    Put16(zip, 0x5021);
    Put32(zip, 0);
    Put32(zip, 0);
    Put32(zip, 0);
    Put16(zip, static_cast<std::uint16_t>(name.size()));
    // Extra length 8: a two-byte id, a two-byte length of 4, then a four-byte payload.
    Put16(zip, 8);
    zip += name;
    Put16(zip, 0xCAFE);
    Put16(zip, 4);
    Put32(zip, 0xDEADBEEF);
    zip += data;
    // The data descriptor, with its optional signature, then CRC-32, compressed size and
    // uncompressed size, 16 bytes in all.
    Put32(zip, 0x08074B50);
    Put32(zip, crc);
    Put32(zip, 5);
    Put32(zip, 5);
    // Start of the central directory, kept for the end record's offset field.
    const std::size_t central = zip.size();
    Put32(zip, CentralHeaderSignature);
    Put16(zip, 0x031E);
    Put16(zip, 20);
    Put16(zip, FlagDataDescriptor);
    Put16(zip, MethodStored);
    Put16(zip, 0x6000);
    Put16(zip, 0x5021);
    Put32(zip, crc);
    Put32(zip, 5);
    Put32(zip, 5);
    Put16(zip, static_cast<std::uint16_t>(name.size()));
    // Central extra length 4 (an id with an empty payload), then an entry comment of 3 bytes,
    // "cmt".
    Put16(zip, 4);
    Put16(zip, 3);
    Put16(zip, 0);
    // Internal attributes 1; the layout test expects this value to survive assembly.
    Put16(zip, 1);
    Put32(zip, 0x81A40000);
    // The local header offset is 0 because the entry is the first thing in the file.
    Put32(zip, 0);
    zip += name;
    Put16(zip, 0xBEEF);
    Put16(zip, 0);
    zip += "cmt";
    // 46 fixed bytes + 9 of name + 4 of extra + 3 of comment gives 62.
    const std::size_t centralSize = zip.size() - central;
    Put32(zip, EndRecordSignature);
    // Disk numbers 0, one entry on this disk and one in total, then the directory's size, its
    // offset and a comment length of 2.
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, static_cast<std::uint32_t>(centralSize));
    Put32(zip, static_cast<std::uint32_t>(central));
    Put16(zip, 2);
    zip += "zc";
    return zip;
}

// The entry of `entries` written with its own data and header.
std::vector<ChosenEntry> Itself(const EntryList& entries, const std::string& source) {
    // Each chosen entry points at the listed header both as the one to write and as the original,
    // carries its own name, 0 in the fifth field and its index i, so every entry is written from
    // its own data.
    std::vector<ChosenEntry> chosen;
    for (std::size_t i = 0; i < entries.size(); ++i)
        chosen.push_back({&entries[i], source, &entries[i], entries[i].NameText(), 0, i});
    return chosen;
}

// `keepExtra` is passed to AssembleArchive; `localExtra` and `centralExtra` are the exact bytes
// expected after each copy of the name.
struct LayoutCase {
    const char* name;
    bool keepExtra;
    std::string localExtra;
    std::string centralExtra; // followed by the entry comment
};

class AssembleLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(AssembleLayoutTest, WritesTheDocumentedLayout) {
    const LayoutCase& c = GetParam();
    TempFolder work;
    const std::string source = work / "src.zip";
    test::WriteFile(source, SourceWithExtraAndDescriptor());
    ASSERT_TRUE(TestArchive(source));
    EntryList entries;
    ASSERT_TRUE(ListEntries(source, entries));
    ASSERT_EQ(entries.size(), 1u);
    const std::string result = work / "out.zip";
    ASSERT_TRUE(AssembleArchive(result, Itself(entries, source), {source, c.keepExtra}));
    const std::string bytes = test::ReadFile(result);
    // The expected sizes, traced: dropped gives a local part of 30+9+0+5 = 44 and a central part
    // of 46+9 = 55; kept gives 52 and 62. The end record's 22 bytes plus the 2-byte "zc" make
    // totals of 123 and 138.
    const std::size_t local = 30 + 9 + c.localExtra.size() + 5;
    const std::size_t central = 46 + 9 + c.centralExtra.size();
    ASSERT_EQ(bytes.size(), local + central + 22 + 2);
    EXPECT_EQ(Load32(At(bytes, 0)), LocalHeaderSignature);
    // The assembled local header holds the real CRC-32 and sizes, so the descriptor flag must be
    // clear, and no descriptor follows the data.
    EXPECT_EQ(Load16(At(bytes, 6)), 0);       // bit 3 cleared
    EXPECT_EQ(Load16(At(bytes, 10)), 0x6000); // the time as stored
    EXPECT_EQ(Load32(At(bytes, 14)), 0x3610A686u);
    EXPECT_EQ(Load32(At(bytes, 18)), 5u);
    EXPECT_EQ(Load16(At(bytes, 28)), c.localExtra.size());
    EXPECT_EQ(bytes.substr(30, 9), "Dir\\x.txt"); // the stored bytes, unconverted
    EXPECT_EQ(bytes.substr(39, c.localExtra.size()), c.localExtra);
    EXPECT_EQ(bytes.substr(39 + c.localExtra.size(), 5), "hello"); // no descriptor follows
    EXPECT_EQ(Load32(At(bytes, local)), CentralHeaderSignature);
    EXPECT_EQ(Load16(At(bytes, local + 4)), 0x031E);
    // Extra length plus comment length, summed because `centralExtra` holds both; in the dropped
    // case the entry comment goes as well.
    EXPECT_EQ(Load16(At(bytes, local + 30)) + Load16(At(bytes, local + 32)), c.centralExtra.size());
    EXPECT_EQ(Load16(At(bytes, local + 36)), 1); // internal attributes kept
    EXPECT_EQ(Load32(At(bytes, local + 38)), 0x81A40000u);
    EXPECT_EQ(Load32(At(bytes, local + 42)), 0u);
    // 55 is the 46-byte fixed central header plus the 9-byte name.
    EXPECT_EQ(bytes.substr(local + 55, c.centralExtra.size()), c.centralExtra);
    const std::size_t end = local + central;
    EXPECT_EQ(Load32(At(bytes, end)), EndRecordSignature);
    EXPECT_EQ(Load16(At(bytes, end + 10)), 1);
    EXPECT_EQ(Load32(At(bytes, end + 12)), central);
    // With a single entry, the central directory begins right where the local part ends.
    EXPECT_EQ(Load32(At(bytes, end + 16)), local);
    EXPECT_EQ(Load16(At(bytes, end + 20)), 2);
    EXPECT_EQ(bytes.substr(end + 22), "zc"); // the archive comment stays
    EXPECT_TRUE(TestArchive(result));
    // Reading the result back against the source flags no entry as differing.
    EXPECT_EQ(FailingEntries(result, source, Itself(entries, source)), std::vector<std::size_t>{});
    EXPECT_EQ(test::Shell("unzip -tq " + test::Quote(result) + " >/dev/null"), 0);
}

// The kept bytes are the same extra field and payload the source wrote in little-endian order; the
// central bytes are its empty extra field followed by "cmt".
INSTANTIATE_TEST_SUITE_P(
    Extras, AssembleLayoutTest,
    testing::Values(LayoutCase{"dropped", false, "", ""},
                    LayoutCase{"kept", true, std::string("\xFE\xCA\x04\x00\xEF\xBE\xAD\xDE", 8),
                               std::string("\xEF\xBE\x00\x00"
                                           "cmt",
                                           7)}),
    [](const auto& row) { return std::string(row.param.name); });

struct PrefixCase {
    const char* name;
    bool adjusted; // `zip -A` made the offsets count from the start of the file
};

class PrefixConventionTest : public testing::TestWithParam<PrefixCase> {};

// A stub glued in front of an archive: the offsets of the new archive count
// from where the original's did, so that the stub still runs, the whole file
// still reads, and a stub that cuts its archive out gets a valid one.
TEST_P(PrefixConventionTest, LeadingBytesStayAndOffsetsKeepTheirOrigin) {
    const PrefixCase& c = GetParam();
    TempFolder work;
    const std::string stub = "#!/bin/sh\necho stub\nexit 0\n";
    const std::string source = work / "sfx.zip";
    test::WriteFile(source, stub + SourceWithExtraAndDescriptor());
    // `zip -A` rewrites the offsets to count from the start of the file; otherwise they count from
    // the end of the stub.
    if (c.adjusted) {
        ASSERT_EQ(test::Shell("zip -q -A " + test::Quote(source)), 0);
    }
    EntryList entries;
    ASSERT_TRUE(ListEntries(source, entries));
    // Either way, the listing reports the local header at its position in the file, just past the
    // stub.
    ASSERT_EQ(entries[0].localHeaderOffset, stub.size());
    const std::string result = work / "out.zip";
    ASSERT_TRUE(AssembleArchive(result, Itself(entries, source), {source, false}));
    const std::string bytes = test::ReadFile(result);
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    // Where the new archive's offsets must count from: 0 after `zip -A`, the stub's end for a
    // glued stub.
    const std::size_t origin = c.adjusted ? 0 : stub.size();
    // The central header sits 55 bytes (header and name, extras dropped) before the 24 bytes of
    // end record and "zc".
    const std::size_t central = bytes.size() - 24 - 55;
    // The glued case expects 0 here, since the entry starts at the stub's end; the adjusted case
    // expects the stub's length.
    EXPECT_EQ(Load32(At(bytes, central + 42)), stub.size() - origin);
    EXPECT_EQ(Load32(At(bytes, bytes.size() - 24 + 16)), central - origin);
    EXPECT_EQ(test::Shell("unzip -tq " + test::Quote(result) + " 2>&1 | grep -q 'No errors'"), 0);
    // The shell runs the stub, and `exit 0` stops it before the archive bytes.
    EXPECT_EQ(test::ShellOutput("sh " + test::Quote(result)), "stub\n");
    EXPECT_TRUE(TestArchive(result));
    // Cutting the stub off gives a valid archive only when offsets count from the stub's end.
    if (!c.adjusted) {
        test::WriteFile(work / "cut.zip", bytes.substr(stub.size()));
        EXPECT_EQ(test::Shell("unzip -tq " + test::Quote(work / "cut.zip") + " >/dev/null"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Stubs, PrefixConventionTest,
                         testing::Values(PrefixCase{"glued", false}, PrefixCase{"adjusted", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A 22-byte end record with every count, size, offset and comment length zero; assembling no
// entries must reproduce exactly these bytes.
TEST(AssembleArchive, EmptyListGivesTheBareEndRecord) {
    TempFolder work;
    std::string empty;
    Put32(empty, EndRecordSignature);
    empty.append(18, '\0');
    test::WriteFile(work / "o.zip", empty);
    ASSERT_TRUE(AssembleArchive(work / "e.zip", {}, {work / "o.zip", false}));
    const std::string bytes = test::ReadFile(work / "e.zip");
    ASSERT_EQ(bytes, empty);
    EXPECT_TRUE(TestArchive(work / "e.zip"));
}

TEST(AssembleArchive, MissingSourceLeavesNoResult) {
    TempFolder work;
    EntryHeader header;
    header.name = "x";
    // A missing source makes assembly fail, and no partial result file may remain.
    EXPECT_FALSE(AssembleArchive(work / "r.zip", {{&header, work / "missing.zip", &header, "x"}},
                                 {work / "missing.zip", false}));
    EXPECT_FALSE(test::Exists(work / "r.zip"));
}

TEST(AssembleArchive, CopiesAcrossTheBufferBoundary) {
    TempFolder work;
    // A power of two and one byte past it, with stored data so the compressed size equals the file
    // size.
    for (const std::size_t size : {std::size_t{8388608}, std::size_t{8388609}}) {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 2654435761u) >> 11);
        test::WriteFile(work / "big", data);
        const std::string source = work / "big.zip";
        ASSERT_EQ(test::Shell("cd " + test::Quote(work.Path()) +
                              " && rm -f big.zip && zip -q -0 big.zip big"),
                  0);
        EntryList entries;
        ASSERT_TRUE(ListEntries(source, entries));
        ASSERT_EQ(entries[0].compressedSize, size);
        const std::string result =
            work / ("copy-" + std::to_string(size) + ".zip"); // new files only
        ASSERT_TRUE(AssembleArchive(result, Itself(entries, source), {source, false}));
        EXPECT_TRUE(TestArchive(result));
        EXPECT_EQ(test::ZipCheck("same " + test::Quote(source) + " " + test::Quote(result)), 0);
    }
}

TEST(AssembleArchive, DataThatDoesNotReadBackAsTheOriginalIsFound) {
    TempFolder work;
    const std::string source = work / "src.zip";
    test::WriteFile(source, SourceWithExtraAndDescriptor());
    std::string zip = SourceWithExtraAndDescriptor();
    // 30 bytes of header, 9 of name and 8 of extra reach the first data byte.
    zip[30 + 9 + 8] = 'J'; // "hello" -> "Jello" under the header of "hello"
    test::WriteFile(work / "bad.zip", zip);
    EntryList entries, bad;
    ASSERT_TRUE(ListEntries(source, entries));
    ASSERT_TRUE(ListEntries(work / "bad.zip", bad));
    // Header and data come from bad.zip, while the original is the intact entry; the CRC-32
    // carried over is that of "hello", so both the test and the comparison of entry 0 fail.
    ASSERT_TRUE(AssembleArchive(work / "r.zip",
                                {{&bad[0], work / "bad.zip", &entries[0], "Dir/x.txt", 1, 0}},
                                {source, false}));
    EXPECT_FALSE(TestArchive(work / "r.zip"));
    EXPECT_EQ(FailingEntries(work / "r.zip", source, Itself(entries, source)),
              std::vector<std::size_t>{0});
}

// An entry of new content (the deep mode's) is judged by the caller's check
// on both contents whole; the others byte for byte as always.
struct NewContentCheckCase {
    // `limit` bounds the bytes handed to the check; `failing` lists the entry indexes
    // FailingEntries must return.
    const char* name;
    bool withCheck;
    bool accepts;
    std::uint64_t limit;
    std::vector<std::size_t> failing;
};

class NewContentCheckTest : public testing::TestWithParam<NewContentCheckCase> {};

TEST_P(NewContentCheckTest, TheCallerDecides) {
    TempFolder work;
    const std::string original = work / "original.zip";
    const std::string changed = work / "changed.zip";
    const std::string result = work / "result.zip";
    // The original holds a.txt and b.bin deflated; the changed archive holds only a shorter b.bin,
    // stored.
    ASSERT_EQ(test::Shell("python3 -c \"import zipfile,sys\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    z.writestr('a.txt', 'same ' * 100)\n"
                          "    z.writestr('b.bin', 'old content ' * 50)\n"
                          "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_STORED) as z:\n"
                          "    z.writestr('b.bin', 'new content')\n\" " +
                          test::Quote(original) + " " + test::Quote(changed)),
              0);
    EntryList own, other;
    ASSERT_TRUE(ListEntries(original, own));
    ASSERT_TRUE(ListEntries(changed, other));
    std::vector<ChosenEntry> chosen = Itself(own, original);
    // Entry 1 takes its data from the changed archive and is marked as new content, so only the
    // caller's check can accept it.
    chosen[1] = {&other[0], changed, &own[1], "b.bin", 1, 1, true};
    ASSERT_TRUE(AssembleArchive(result, chosen, {original, true}));
    EXPECT_TRUE(TestArchive(result)); // its CRC-32 and sizes are its own

    std::vector<std::pair<std::string, std::string>> seen;
    NewContentCheck check;
    if (GetParam().withCheck)
        check = [&](std::string_view before, std::string_view after) {
            seen.emplace_back(before, after);
            return GetParam().accepts;
        };
    EXPECT_EQ(FailingEntries(result, original, chosen, check, GetParam().limit),
              GetParam().failing);
    // "old content " is 12 bytes, repeated 50 times gives 600, so the check sees both contents
    // only when the bound covers the whole original.
    if (GetParam().withCheck && GetParam().limit >= 600) {
        ASSERT_EQ(seen.size(), 1u); // only the entry of new content
        EXPECT_EQ(seen[0].first, std::string([] {
                      std::string old;
                      for (int i = 0; i < 50; ++i)
                          old += "old content ";
                      return old;
                  }()));
        EXPECT_EQ(seen[0].second, "new content");
    }
    // Without the mark, other content is wrong whatever a check would say.
    chosen[1].newContent = false;
    EXPECT_EQ(FailingEntries(result, original, chosen, check, GetParam().limit),
              std::vector<std::size_t>{1});
}

// Bounds of 1 << 20, that is 1,048,576 bytes, admit both contents; 100 does not, so even an
// accepting check leaves entry 1 failing.
INSTANTIATE_TEST_SUITE_P(Cases, NewContentCheckTest,
                         testing::Values(NewContentCheckCase{"accepted", true, true, 1 << 20, {}},
                                         NewContentCheckCase{"refused", true, false, 1 << 20, {1}},
                                         NewContentCheckCase{"no_check", false, true, 1 << 20, {1}},
                                         NewContentCheckCase{
                                             "beyond_the_bound", true, true, 100, {1}}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tarvex
