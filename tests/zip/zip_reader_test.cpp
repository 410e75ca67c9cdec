// The reader of the archive at hand: opened on a descriptor it reads the
// file that descriptor stands for, and it reads each local header once; the
// stages that read through it end at a stop.
#include "foundation/unique_fd.h"
#include "support/test_support.h"
#include "zip/assemble_archive.h"
#include "zip/entry_reader.h"
#include "zip/extract_archive.h"
#include "zip/zip_reader.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tarvex {
namespace {

using test::Quote;
using test::Shell;

std::string Names(const ZipReader& reader) {
    std::string names;
    for (const EntryHeader& entry : reader.Entries())
        names += entry.NameText() + ";";
    return names;
}

class ZipReaderTest : public testing::Test {
  protected:
    void SetUp() override {
        test::WriteFile(folder_ / "one.txt", std::string(3000, '1'));
        test::WriteFile(folder_ / "two.txt", std::string(3000, '2'));
        Shell("cd " + Quote(folder_.Path()) + " && zip -q -9 a.zip one.txt && zip -q -9 b.zip " +
              "two.txt");
    }

    test::TempFolder folder_;
};

// What the path names later does not matter, nor the descriptor it was
// given: the reader keeps its own copy of it.
TEST_F(ZipReaderTest, OnADescriptorItReadsTheFileItStandsFor) {
    const std::string archive = folder_ / "a.zip";
    UniqueFd fd(open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(std::rename((folder_ / "b.zip").c_str(), archive.c_str()), 0);
    const auto reader = ZipReader::OpenDescriptor(fd.Get());
    fd.Reset();
    ASSERT_TRUE(reader);
    EXPECT_EQ(Names(*reader), "one.txt;");
    EXPECT_EQ(Names(*ZipReader::Open(archive)), "two.txt;");
    std::string content;
    EXPECT_TRUE(ReadEntryData(*reader, reader->Entries()[0],
                              [&content](const unsigned char* data, std::size_t size) {
                                  content.append(reinterpret_cast<const char*>(data), size);
                                  return true;
                              }));
    EXPECT_EQ(content, std::string(3000, '1'));
    ZipError error = ZipError::None;
    EXPECT_FALSE(ZipReader::OpenDescriptor(-1, &error));
    EXPECT_EQ(error, ZipError::OpenFailed);
}

// Read once, the local header is not read again: a header damaged after the
// first look goes unseen by that reader (a new one sees it), for the entry
// of its own list and for a copy of it alike.
TEST_F(ZipReaderTest, ReadsEachLocalHeaderOnce) {
    const std::string archive = folder_ / "a.zip";
    const auto reader = ZipReader::Open(archive);
    ASSERT_TRUE(reader);
    const EntryHeader& entry = reader->Entries()[0];
    const auto dataStart = reader->DataOffset(entry);
    ASSERT_TRUE(dataStart);
    const auto extra = reader->LocalExtra(entry);
    ASSERT_TRUE(extra);
    {
        UniqueFd out(open(archive.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_EQ(pwrite(out.Get(), "XXXX", 4, static_cast<off_t>(entry.localHeaderOffset)), 4);
    }
    const EntryList copy = reader->Entries();
    EXPECT_EQ(reader->DataOffset(copy[0]), dataStart);
    EXPECT_EQ(reader->LocalExtra(copy[0]), extra);
    EXPECT_TRUE(reader->LocalHeaderAgrees(entry));
    EXPECT_TRUE(reader->CheckLayout());
    const auto fresh = ZipReader::Open(archive);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->DataOffset(entry));
    EXPECT_FALSE(fresh->CheckLayout());
    // An entry of another archive is none of this one's.
    EntryHeader stranger = entry;
    stranger.localHeaderOffset += 1;
    EXPECT_FALSE(reader->DataOffset(stranger));
}

} // namespace
} // namespace tarvex

namespace tarvex {
namespace {

// A stop ends the extraction and the final test where they are: between
// entries and between the pieces of one.
TEST(StopInsideTheArchiveStages, ExtractionAndTheFinalTestEndAtAStop) {
    test::TempFolder folder;
    Shell("mkdir " + Quote(folder / "tree") + " " + Quote(folder / "out") + " && seq 1 300000 > " +
          Quote(folder / "tree/n.txt") + " && cd " + Quote(folder / "tree") +
          " && zip -q -1 ../a.zip n.txt");
    const auto reader = ZipReader::Open(folder / "a.zip");
    ASSERT_TRUE(reader);
    int asked = 0;
    const auto secondAsk = [&asked] { return ++asked > 1; };
    EntryList entries;
    EXPECT_FALSE(ExtractArchive(*reader, folder / "out", entries, nullptr, secondAsk));
    EXPECT_EQ(asked, 2); // before the entry, then at its first piece
    EXPECT_LT(test::ReadFile(folder / "out/n.txt").size(),
              test::ReadFile(folder / "tree/n.txt").size());
    // The archive against itself: the same, unless stopped.
    std::vector<ChosenEntry> chosen;
    for (const EntryHeader& entry : reader->Entries()) {
        ChosenEntry one;
        one.header = one.original = &entry;
        one.sourcePath = folder / "a.zip";
        chosen.push_back(one);
    }
    const auto same = FailingEntries(folder / "a.zip", *reader, chosen);
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->empty());
    asked = 0;
    EXPECT_FALSE(FailingEntries(folder / "a.zip", *reader, chosen, {}, 1 << 20, secondAsk));
    EXPECT_EQ(asked, 3); // the entry, its first piece, and the look at the end
}

} // namespace
} // namespace tarvex
