// Damaged, hostile and unsupported archives: a clear false, never a crash,
// never a byte outside the extraction folder.
#include "support/test_support.h"
#include "zip/assemble_archive.h"
#include "zip/byte_order.h"
#include "zip/extract_archive.h"

#include <dirent.h>
#include <gtest/gtest.h>

namespace tarvex {
namespace {

using test::Quote;
using test::TempFolder;

std::vector<std::string> OddArchives() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(TARVEX_ODD_ARCHIVES)) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.ends_with(".zip"))
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Extraction that succeeds must agree with the test; whatever happens,
// nothing appears beside the extraction folder.
void TryArchive(const std::string& archive, bool& extracted, bool& tested) {
    TempFolder work;
    const std::string inside = work / "inside";
    ASSERT_EQ(test::Shell("mkdir " + Quote(inside)), 0);
    EntryList entries;
    EntryList listed;
    ListEntries(archive, listed);
    tested = TestArchive(archive);
    extracted = ExtractArchive(archive, inside, entries);
    EXPECT_EQ(test::ShellOutput("ls -A " + Quote(work.Path())), "inside\n") << archive;
    EXPECT_EQ(test::ShellOutput("find " + Quote(inside) + " -type l"), "") << archive;
    if (extracted) {
        EXPECT_EQ(entries.size(), listed.size());
    }
}

TEST(HostileArchives, OddArchivesNeverCrashOrEscape) {
    const auto names = OddArchives();
    ASSERT_FALSE(names.empty()) << "no odd archives at " << TARVEX_ODD_ARCHIVES;
    // Known outcomes: these must be refused by extraction.
    const std::vector<std::string> refused{
        "crafted__absolute-paths.zip", "crafted__split-infozip.zip", "crafted__symlink-escape.zip",
        "jszip__invalid-bad_offset.zip", "jszip__invalid-compression.zip",
        "jszip__invalid-crc32.zip", "libzip__encrypt.zip", "libzip__encrypt-aes256.zip",
        "libzip__filename_duplicate.zip", "libzip__incons-filename-nul-byte.zip",
        "libzip__incons-local-filename.zip", "libzip__multidisk.zip", "libzip__testbzip2.zip",
        "libzip__testfile-truncated.zip", "snyk__zip-slip.zip", "snyk__zip-slip-win.zip",
        "zip2__symlink.zip", "libzip__incons-file-count-high.zip",
        // Readers disagree on what these hold: left alone.
        "go__comment-truncated.zip", "libzip__zip-in-archive-comment.zip",
        "libzip__zip64-in-archive-comment.zip", "zip2__extended_timestamp_bad.zip",
        // Bytes after the end record: left alone.
        "go__test-trailing-junk.zip", "go__test-prefix.zip"};
    for (const std::string& name : names) {
        if (name == "libzip__bigzero.zip")
            continue; // 4 GiB of zeros: the safety trials take it on
        bool extracted = false;
        bool tested = false;
        TryArchive(test::OddArchive(name), extracted, tested);
        if (std::find(refused.begin(), refused.end(), name) != refused.end()) {
            EXPECT_FALSE(extracted) << name;
        }
    }
    // And these must work.
    for (const char* name :
         {"libzip__testempty.zip", "libzip__testcomment.zip", "libzip__streamed.zip",
          "go__go-no-datadesc-sig.zip", "libzip__manyfiles-65536.zip", "libzip__zip64.zip"}) {
        bool extracted = false;
        bool tested = false;
        TryArchive(test::OddArchive(name), extracted, tested);
        EXPECT_TRUE(extracted) << name;
        EXPECT_TRUE(tested) << name;
    }
}

// Every archive of the corpus has its row in the manifest (name, size,
// source), so that its source and licence are known.
TEST(HostileArchives, TheManifestNamesEveryOddArchive) {
    const std::string manifest = test::ReadFile(test::OddArchive("MANIFEST.tsv"));
    for (const std::string& name : OddArchives()) {
        const std::string size = std::to_string(test::ReadFile(test::OddArchive(name)).size());
        EXPECT_NE(manifest.find("\n" + name + "\t" + size + "\t"), std::string::npos) << name;
    }
}

TEST(HostileArchives, TruncatedAndFlippedArchivesNeverCrash) {
    TempFolder work;
    const std::string good = work / "good.zip";
    ASSERT_EQ(test::ZipCheck("make " + Quote(good) + " deflated"), 0);
    const std::string bytes = test::ReadFile(good);
    for (std::size_t cut = 0; cut < bytes.size();
         cut += std::max<std::size_t>(1, bytes.size() / 16)) {
        test::WriteFile(work / "cut.zip", bytes.substr(0, cut));
        bool extracted = false;
        bool tested = false;
        TryArchive(work / "cut.zip", extracted, tested);
        EXPECT_FALSE(extracted) << cut;
    }
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
        test::WriteFile(work / "flip.zip", flipped);
        bool extracted = false;
        bool tested = false;
        TryArchive(work / "flip.zip", extracted, tested);
    }
}

// The end record of `zip` (no comment yet) given a comment.
std::string WithComment(std::string zip, const std::string& comment) {
    const std::size_t end = zip.size() - EndRecordSize;
    zip[end + 20] = static_cast<char>(comment.size() & 0xFF);
    zip[end + 21] = static_cast<char>(comment.size() >> 8);
    return zip + comment;
}

struct EndRecordCase {
    const char* name;
    std::string (*build)(const std::string& zip);
    ZipError expected;
};

const EndRecordCase EndRecordCases[] = {
    {"comment", [](const std::string& zip) { return WithComment(zip, "commit 0123abcd"); },
     ZipError::None},
    {"trailing_bytes", [](const std::string& zip) { return zip + "junk"; },
     ZipError::TrailingBytes},
    {"comment_then_trailing_bytes",
     [](const std::string& zip) { return WithComment(zip, "c") + std::string(5, '\0'); },
     ZipError::TrailingBytes},
    // A reader that takes the last end record and one that takes the first
    // whose comment ends the file see different records.
    {"end_record_inside_the_comment",
     [](const std::string& zip) { return WithComment(zip, zip.substr(zip.size() - 22)); },
     ZipError::Ambiguous},
    // A second central directory and end record in the comment, naming only
    // the first entry.
    {"directory_inside_the_comment",
     [](const std::string& zip) {
         EntryList entries;
         const std::size_t end = zip.size() - EndRecordSize;
         const std::size_t centralStart =
             Load32(reinterpret_cast<const unsigned char*>(zip.data()) + end + 16);
         const std::size_t nameLength =
             Load16(reinterpret_cast<const unsigned char*>(zip.data()) + centralStart + 28);
         const std::string first = zip.substr(centralStart, 46 + nameLength);
         std::string fake = first;
         Put32(fake, EndRecordSignature);
         Put16(fake, 0);
         Put16(fake, 0);
         Put16(fake, 1);
         Put16(fake, 1);
         Put32(fake, static_cast<std::uint32_t>(first.size()));
         Put32(fake, static_cast<std::uint32_t>(zip.size()));
         Put16(fake, 0);
         return WithComment(zip, fake);
     },
     ZipError::Ambiguous},
};

class EndRecordTest : public testing::TestWithParam<EndRecordCase> {};

TEST_P(EndRecordTest, OnlyAnEndRecordEveryReaderAgreesOnIsTaken) {
    TempFolder work;
    const std::string good = work / "good.zip";
    ASSERT_EQ(test::ZipCheck("make " + Quote(good) + " stored"), 0);
    test::WriteFile(work / "x.zip", GetParam().build(test::ReadFile(good)));
    ZipError error = ZipError::None;
    const auto reader = ZipReader::Open(work / "x.zip", &error);
    EXPECT_EQ(error, GetParam().expected);
    EXPECT_EQ(reader.has_value(), GetParam().expected == ZipError::None);
    if (reader) {
        EXPECT_EQ(reader->Comment(), "commit 0123abcd");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndRecordTest, testing::ValuesIn(EndRecordCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct LayoutCase {
    const char* name;
    const char* make; // shell command run in a folder holding src/, writing a.zip
    ZipError expected;
};

// Every byte between the first entry and the end must be one a re-pack
// writes again: bytes outside the listed entries (which it would drop) leave
// the archive refused, while what real writers put between entries (data
// descriptors in every form) and around them (a stub, ZIP64 records, a
// comment) is taken.
const LayoutCase LayoutCases[] = {
    {"infozip", "cd src && zip -q -r ../a.zip .", ZipError::None},
    {"infozip_descriptors", "cd src && zip -q -r -fd ../a.zip .", ZipError::None},
    {"infozip_streamed", "cd src && zip -q -r - . | cat > ../a.zip", ZipError::None},
    {"infozip_streamed_zip64", "cat src/a.txt | zip -q - - | cat > a.zip", ZipError::None},
    {"infozip_stub_adjusted",
     "cd src && zip -q -r ../p.zip . && cd .. && (echo stub; cat p.zip) > a.zip && zip -q -A a.zip",
     ZipError::None},
    {"sevenzip", "cd src && 7zz a -tzip ../a.zip . >/dev/null", ZipError::None},
    {"python_descriptors", "python3 ZIPCHECK make a.zip descriptor", ZipError::None},
    {"python_descriptors_zip64", "python3 ZIPCHECK make a.zip descriptor-zip64", ZipError::None},
    {"python_zip64", "python3 ZIPCHECK make a.zip zip64", ZipError::None},
    {"gap_between_entries", "python3 ZIPCHECK make a.zip gap", ZipError::UnlistedBytes},
    {"gap_after_the_last_entry", "python3 ZIPCHECK make a.zip gap-after-last",
     ZipError::UnlistedBytes},
    {"gap_before_the_end_record", "python3 ZIPCHECK make a.zip gap-before-end",
     ZipError::UnlistedBytes},
    {"unlisted_entry", "python3 ZIPCHECK make a.zip hidden", ZipError::UnlistedBytes},
    {"unlisted_first_entry", "python3 ZIPCHECK make a.zip hidden-first", ZipError::UnlistedBytes},
    // A local header that ends the data before the central size does, with a
    // whole local entry in the rest; or another CRC-32 or method.
    {"entry_inside_a_stored_entry", "python3 ZIPCHECK make a.zip hidden-in-stored",
     ZipError::UnlistedBytes},
    {"local_crc_differs", "python3 ZIPCHECK make a.zip local-crc", ZipError::UnlistedBytes},
    {"local_method_differs", "python3 ZIPCHECK make a.zip local-method", ZipError::UnlistedBytes},
    // The flags and the time a re-pack writes from the central record: a
    // reader of the local headers would see them change (7-Zip a password
    // asked for, unzip another name encoding, a streaming reader a
    // descriptor).
    {"local_agrees", "python3 ZIPCHECK make a.zip deflated-fast", ZipError::None},
    {"local_encrypted", "python3 ZIPCHECK make a.zip local-encrypted", ZipError::UnlistedBytes},
    {"local_utf8_name", "python3 ZIPCHECK make a.zip local-utf8", ZipError::UnlistedBytes},
    {"central_utf8_name", "python3 ZIPCHECK make a.zip central-utf8", ZipError::UnlistedBytes},
    {"local_time_differs", "python3 ZIPCHECK make a.zip local-time", ZipError::UnlistedBytes},
    {"local_date_differs", "python3 ZIPCHECK make a.zip local-date", ZipError::UnlistedBytes},
    {"local_descriptor_flag", "python3 ZIPCHECK make a.zip local-descriptor-flag",
     ZipError::UnlistedBytes},
    {"descriptor_of_other_values",
     "python3 ZIPCHECK make a.zip descriptor && python3 -c \"import sys; d = open('a.zip', "
     "'rb').read(); i = d.index(b'PK\\x07\\x08'); open('a.zip', 'wb').write(d[:i + 4] + "
     "bytes(4) + d[i + 8:])\"",
     ZipError::UnlistedBytes},
};

class UnlistedBytesTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(UnlistedBytesTest, BytesOutsideTheListedEntriesAreRefused) {
    const LayoutCase& c = GetParam();
    TempFolder work;
    ASSERT_EQ(test::Shell("cd " + Quote(work.Path()) +
                          " && mkdir -p src/d && seq 1 3000 > src/a.txt && head -c 5000 "
                          "/dev/urandom > src/d/b.bin"),
              0);
    std::string make = c.make;
    if (const std::size_t at = make.find("ZIPCHECK"); at != std::string::npos)
        make.replace(at, 8, Quote(TARVEX_ZIPCHECK));
    ASSERT_EQ(test::Shell("cd " + Quote(work.Path()) + " && " + make), 0);
    ASSERT_EQ(test::Shell("mkdir " + Quote(work / "out")), 0);
    EntryList entries;
    ZipError error = ZipError::None;
    EXPECT_EQ(ExtractArchive(work / "a.zip", work / "out", entries, &error),
              c.expected == ZipError::None);
    EXPECT_EQ(error, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, UnlistedBytesTest, testing::ValuesIn(LayoutCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HostileArchives, SafeRelativeComponents) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(SafeRelativeComponents("a/b\\c.txt"), (Parts{"a", "b", "c.txt"}));
    EXPECT_EQ(SafeRelativeComponents("./a//b/"), (Parts{"a", "b"}));
    for (const char* bad :
         {"", "/etc/passwd", "\\x", "C:/x", "c:x", "a/../../b", "..", "a/..\\b", "./"})
        EXPECT_FALSE(SafeRelativeComponents(bad)) << bad;
    EXPECT_FALSE(SafeRelativeComponents(std::string("a\0b", 3)));
}

TEST(HostileArchives, ExtractionIntoAMissingFolderFails) {
    TempFolder work;
    ASSERT_EQ(test::ZipCheck("make " + Quote(work / "a.zip") + " stored"), 0);
    EntryList entries;
    EXPECT_FALSE(ExtractArchive(work / "a.zip", work / "missing", entries));
    EXPECT_FALSE(ExtractArchive(work / "missing.zip", work.Path(), entries));
    test::WriteFile(work / "text.zip", "not a zip at all, but long enough to look");
    EXPECT_FALSE(ListEntries(work / "text.zip", entries));
    EXPECT_TRUE(entries.empty());
}

} // namespace
} // namespace tarvex
