// The general rule of what vouches for an entry: the four digests against
// published vectors and the coreutils tools, every text form against
// Python's base64, the search for many digests at once however the bytes
// come in pieces, and a table of archives whose entries name one another by
// digest, by a detached signature or through a signed list.
#include "deep/content_digests.h"
#include "deep/digest_search.h"
#include "deep/named_entries.h"
#include "deep/signature_names.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace tarvex {
namespace {

using test::Quote;
using test::ShellOutput;

// Builds the lowercase hex digest of content. A piece of 0 feeds it in one Add; otherwise it goes
// in consecutive pieces of that size, with a shorter last one because substr clamps at the end (10
// bytes in pieces of 4 go in as 4, 4 and 2). Finish comes before Digest is read.
std::string Hex(DigestAlgorithm algorithm, std::string_view content, std::size_t piece = 0) {
    ContentDigests digests;
    if (piece == 0) {
        digests.Add(content);
    } else {
        for (std::size_t at = 0; at < content.size(); at += piece)
            digests.Add(content.substr(at, piece));
    }
    digests.Finish();
    return LowerHex(digests.Digest(algorithm));
}

TEST(ContentDigests, PublishedVectors) {
    const std::string abc = "abc";
    EXPECT_EQ(Hex(DigestAlgorithm::Md5, ""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Hex(DigestAlgorithm::Md5, abc), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(DigestAlgorithm::Sha1, abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(DigestAlgorithm::Sha256, abc),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex(DigestAlgorithm::Sha512, abc),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    const std::string million(1000000, 'a');
    // One million bytes in 997-byte pieces make 1003 full pieces and a 9-byte tail. No piece
    // boundary lines up with the 64-byte block.
    EXPECT_EQ(Hex(DigestAlgorithm::Sha256, million, 997),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // In 131-byte pieces the same million makes 7633 full pieces and a 77-byte tail, never aligned
    // with the 128-byte block.
    EXPECT_EQ(Hex(DigestAlgorithm::Sha512, million, 131),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
              "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

// Random contents of every length around the block sizes (64, 128) and a
// large one, given whole and in pieces of 1, 7 and 61 bytes: the same as
// md5sum, sha1sum, sha256sum and sha512sum.
TEST(ContentDigests, SameAsCoreutils) {
    const std::pair<DigestAlgorithm, const char*> tools[] = {
        {DigestAlgorithm::Md5, "md5sum"},
        {DigestAlgorithm::Sha1, "sha1sum"},
        {DigestAlgorithm::Sha256, "sha256sum"},
        {DigestAlgorithm::Sha512, "sha512sum"}};
    // A fixed seed gives the same contents on every run, so a failing length can be reproduced.
    std::mt19937 random(7);
    test::TempFolder folder;
    // 200000 stands for the large content. The 0, 1 and 3 byte cases cover lengths below any
    // block.
    std::vector<std::size_t> lengths = {0, 1, 3, 200000};
    // Gives 54–57, 118–121 and 182–185, each straddling the point where a 64-byte block's padding
    // and 8-byte length no longer fit and spill into one more block.
    for (std::size_t n = 54; n <= 57; ++n)
        for (const std::size_t base : {0, 64, 128})
            lengths.push_back(base + n);
    // 110–130 does the same for the 128-byte block with its 16-byte length, where 111 bytes still
    // fit and 112 spill. This range repeats 118–121 from the loop above, which is harmless.
    for (std::size_t n = 110; n <= 130; ++n)
        lengths.push_back(n);
    for (const std::size_t length : lengths) {
        std::string content(length, '\0');
        for (char& c : content)
            c = static_cast<char>(random());
        const std::string path = folder / "content";
        test::WriteFile(path, content);
        for (const auto& [algorithm, tool] : tools) {
            SCOPED_TRACE(std::string(tool) + " of " + std::to_string(length) + " bytes");
            // Each tool prints the hex digest, then the path. cut keeps the first field and tr
            // drops the newline, so the output compares directly with Hex.
            const std::string expected = ShellOutput(std::string(tool) + " " + Quote(path) +
                                                     " | cut -d' ' -f1 | tr -d '\\n'");
            // For the 200000-byte content, the 1-byte case becomes 4096-byte pieces: 48 full
            // pieces and a 3392-byte tail.
            for (const std::size_t piece :
                 {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{61}})
                EXPECT_EQ(Hex(algorithm, content, length > 1000 && piece == 1 ? 4096 : piece),
                          expected);
        }
    }
}

TEST(ContentDigests, TextFormsAsPythonWritesThem) {
    std::string bytes;
    // Steps of 37 modulo 256 give 64 distinct bytes, since 37 is odd, and they spread over the
    // whole byte range including the high half.
    for (int i = 0; i < 64; ++i)
        bytes.push_back(static_cast<char>(i * 37 + 251));
    // These are the raw digest sizes of MD5, SHA-1, SHA-256 and SHA-512. Padded base64 of 16 bytes
    // is 24 characters ending "==", 20 gives 28 with "=", 32 gives 44 with "=", and 64 gives 88
    // with "==". Python strips the "=", so Base64 must write none.
    for (const std::size_t length : {16, 20, 32, 64}) {
        const std::string raw = bytes.substr(0, length);
        std::string literal;
        for (const char c : raw)
            literal += "\\x" + LowerHex(std::string(1, c));
        const std::string python = "python3 -c 'import base64, sys; d = b\"" + literal +
                                   "\"; print(base64.b64encode(d).decode().rstrip(\"=\"), "
                                   "base64.urlsafe_b64encode(d).decode().rstrip(\"=\"), "
                                   "d.hex(), d.hex().upper())'";
        // print separates its four values with spaces and ends with a newline, hence the same
        // joining on this side.
        EXPECT_EQ(ShellOutput(python), Base64(raw, false) + " " + Base64(raw, true) + " " +
                                           LowerHex(raw) + " " + UpperHex(raw) + "\n");
    }
}

// Keys put at random places of a megabyte of random bytes are each found
// once, whether the bytes come whole, a byte at a time or in odd pieces; a
// key's first 15 bytes at the very end find nothing.
TEST(DigestSearch, FindsEveryKeyOnceInAnyPieces) {
    std::mt19937 random(11);
    // One MiB of random bytes; the planted keys below replace bytes in place, so the size stays 1
    // << 20.
    std::string text(1 << 20, '\0');
    for (char& c : text)
        c = static_cast<char>(random());
    DigestSearch search;
    std::multiset<std::size_t> planted;
    for (std::size_t owner = 0; owner < 300; ++owner) {
        // Key lengths run from DigestKeySize to DigestKeySize + 4, but only the first
        // DigestKeySize bytes are planted. Finding a longer key therefore rests on its prefix
        // alone.
        std::string key(DigestKeySize + owner % 5, '\0');
        for (char& c : key)
            c = static_cast<char>(random());
        search.Add(key, owner);
        // Every third owner (0, 3, …, 297), 100 in all, is added but never planted, so it must not
        // be reported. That leaves 200 planted owners.
        if (owner % 3 == 0)
            continue; // not in the text
        // at is below text.size() - DigestKeySize, so the whole planted prefix lies inside the
        // text.
        const std::size_t at = random() % (text.size() - DigestKeySize);
        text.replace(at, DigestKeySize, key.substr(0, DigestKeySize));
        planted.insert(owner);
    }
    search.Add("short", 999); // under DigestKeySize: never looked for
    search.Add("0123456789abcdef", 1000);
    // Appends a 15-character tail that the search must not report as key 1000. The text grows to
    // 1048591 bytes.
    text += "0123456789abcde"; // one byte short of key 1000
    // Prepare comes after every Add and before any Scan is built on the search.
    search.Prepare();
    // Whole, single bytes, 5 and 4093 bytes: the odd sizes put planted keys across piece
    // boundaries. 4093 leaves a 783-byte last piece.
    for (const std::size_t piece :
         {text.size(), std::size_t{1}, std::size_t{5}, std::size_t{4093}}) {
        SCOPED_TRACE(piece);
        std::multiset<std::size_t> found;
        // The callback gets the owner passed to Add for each match.
        DigestSearch::Scan scan(search, [&](std::size_t owner) { found.insert(owner); });
        for (std::size_t at = 0; at < text.size(); at += piece)
            scan.Feed(std::string_view(text).substr(at, piece));
        // A planted key can overwrite another: count those still whole.
        std::multiset<std::size_t> whole;
        // whole holds each planted owner once if it was found at all. Comparing it with the found
        // multiset rejects any owner found twice, any unplanted owner, and owners 999 and 1000.
        for (const std::size_t owner : planted)
            if (found.count(owner) > 0)
                whole.insert(owner);
        EXPECT_EQ(found, whole);
        // With 200 keys in random spots of a megabyte, at most 3 may be lost to overlaps, so at
        // least 197 must be found.
        EXPECT_GE(whole.size(), planted.size() - 3);
    }
}

TEST(SignatureNames, TargetsListsAndNames) {
    EXPECT_EQ(SignedTarget("dist/SHA256SUMS.asc"), "dist/SHA256SUMS");
    EXPECT_EQ(SignedTarget("a.tar.gz.sig"), "a.tar.gz");
    EXPECT_EQ(SignedTarget("x.zip.minisig"), "x.zip");
    EXPECT_EQ(SignedTarget("pkg.whl.sigstore.json"), "pkg.whl");
    // A name can be a signature (META-INF/X.SF passes IsSignatureName below) and still have no
    // single target.
    EXPECT_EQ(SignedTarget("META-INF/CERT.SF"), std::nullopt);
    EXPECT_EQ(SignedTarget("notes.txt"), std::nullopt);
    // Case does not matter ("b.P7S"); a CodeResources name counts both inside a bundle path and on
    // its own.
    for (const char* name : {"a.asc", "b.P7S", "META-INF/X.SF",
                             "App.app/Contents/_CodeSignature/"
                             "CodeResources",
                             "CodeResources", "lib.so.sign"})
        EXPECT_TRUE(IsSignatureName(name)) << name;
    EXPECT_FALSE(IsSignatureName("design.svg"));
    for (const char* name : {"SHA256SUMS", "dist/md5sums", "a.jar.sha1", "CHECKSUMS.txt", "x.b2"})
        EXPECT_TRUE(IsDigestListName(name)) << name;
    EXPECT_FALSE(IsDigestListName("readme.txt"));
    // Covers four list shapes: "hash  path" with a leading "./" dropped, "*path" after the hash,
    // "ALGO (path) = hash", and a plist <key>. Spaces inside names are kept.
    const std::set<std::string> names =
        NamesInList("0123abcd  ./dist/my tool.jar\n89ef *bin/x\nSHA256 (lib/a b.so) = 77\n"
                    "<key>Resources/icon.png</key>");
    // Each listed path yields both its full path and its last component.
    for (const char* name : {"dist/my tool.jar", "my tool.jar", "bin/x", "x", "lib/a b.so",
                             "a b.so", "Resources/icon.png", "icon.png"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

struct Entry {
    std::string name;
    std::string content;
};

// An archive of PNG-looking entries (the deep mode's kind) and texts.
const std::string Image = "\x89PNG\r\n\x1a\n" + std::string(100, 'i');
const std::string Other = "\x89PNG\r\n\x1a\n" + std::string(100, 'o');
const std::string Third = "\x89PNG\r\n\x1a\n" + std::string(90, 't');

// Returns raw digest bytes, not text; each row chooses its own text form (hex case, base64, raw)
// around it.
std::string Digest(DigestAlgorithm algorithm, const std::string& content) {
    ContentDigests digests;
    digests.Add(content);
    digests.Finish();
    return digests.Digest(algorithm);
}

struct NamedRow {
    const char* what;
    std::vector<Entry> entries;
    // Entries absent here must come out with no naming at all.
    std::vector<std::pair<std::string, NamedBy>> expected; // the rest: None
    NamedBy all = NamedBy::None;
};

std::vector<NamedRow> NamedRows() {
    using A = DigestAlgorithm;
    const std::string sum = LowerHex(Digest(A::Sha256, Image)) + "  image.png\n";
    // Rows on the same entry differ in how the digest is written: padded base64 broken by a
    // newline and tab, base64url after "md5-", or 32 raw bytes among others. "0011" and "2233"
    // match no digest, so B2SUMS names entries only when B2SUMS.asc signs it; third.png, absent
    // from the list, stays unnamed. In the clear-signed row, image.png's true digest wins over
    // naming by name, and other.png is named by the list only.
    return {
        {"no list", {{"image.png", Image}, {"other.png", Other}}, {}},
        {"sha256sum",
         {{"image.png", Image}, {"other.png", Other}, {"SHA256SUMS", sum}},
         {{"image.png", NamedBy::Digest}}},
        {"upper hex SHA-1 in a JSON",
         {{"image.png", Image},
          {"meta.json", "{\"sha1\":\"" + UpperHex(Digest(A::Sha1, Image)) + "\"}"}},
         {{"image.png", NamedBy::Digest}}},
        {"padded base64 SHA-512 wrapped after 64 characters",
         {{"image.png", Image},
          {"x.plist", "<data>\n\t" + Base64(Digest(A::Sha512, Image), false).insert(64, "\n\t") +
                          "==\n</data>"}},
         {{"image.png", NamedBy::Digest}}},
        {"base64url MD5, SRI style",
         {{"image.png", Image},
          {"i.html", "integrity=\"md5-" + Base64(Digest(A::Md5, Image), true) + "\""}},
         {{"image.png", NamedBy::Digest}}},
        {"raw SHA-256 inside a binary",
         {{"image.png", Image}, {"blob.bin", "\x01\x02" + Digest(A::Sha256, Image) + "\x03"}},
         {{"image.png", NamedBy::Digest}}},
        {"a detached signature named after it",
         {{"image.png", Image}, {"image.png.sig", "binary signature"}, {"other.png", Other}},
         {{"image.png", NamedBy::Signature}}},
        {"a signed list names by name what its digests do not match",
         {{"image.png", Image},
          {"dist/other.png", Other},
          {"third.png", Third},
          {"B2SUMS", "0011  image.png\n2233  dist/other.png\n"},
          {"B2SUMS.asc", "-----BEGIN PGP SIGNATURE-----"}},
         {{"image.png", NamedBy::SignedList},
          {"dist/other.png", NamedBy::SignedList},
          {"B2SUMS", NamedBy::Signature}}},
        {"an unsigned list of unknown hashes names nothing",
         {{"image.png", Image}, {"B2SUMS", "0011  image.png\n"}},
         {}},
        {"a clear-signed list",
         {{"image.png", Image},
          {"other.png", Other},
          {"SHA256SUMS.asc", "-----BEGIN PGP SIGNED MESSAGE-----\n" + sum + "junk  other.png\n"}},
         {{"image.png", NamedBy::Digest}, {"other.png", NamedBy::SignedList}}},
    };
}

TEST(FindNamedEntries, EachRowNamesItsEntries) {
    for (const NamedRow& row : NamedRows()) {
        SCOPED_TRACE(row.what);
        EntryList entries;
        for (const Entry& entry : row.entries) {
            entries.emplace_back();
            entries.back().name = entry.name;
            // Only the name and size are filled; other header fields keep their defaults.
            entries.back().uncompressedSize = entry.content.size();
        }
        // Feeds the named entry in 9-byte pieces, so keys cross piece seams. It stops early when
        // piece returns false but still reports success. It returns false only for a name not in
        // the row.
        const auto read = [&](const EntryHeader& header,
                              const std::function<bool(std::string_view)>& piece) {
            for (const Entry& entry : row.entries)
                if (entry.name == header.name) {
                    // In pieces of 9 bytes: keys across the seams.
                    for (std::size_t at = 0; at < entry.content.size(); at += 9)
                        if (!piece(std::string_view(entry.content).substr(at, 9)))
                            break;
                    return true;
                }
            return false;
        };
        // The filter takes every entry, and nullptr means no texts come from archives around this
        // one.
        const NamedEntries named = FindNamedEntries(
            entries, [](const EntryHeader&) { return true; }, read, nullptr);
        EXPECT_EQ(named.all, row.all);
        std::map<std::string, NamedBy> found;
        for (const auto& [name, naming] : named.names)
            found[name] = naming.by;
        std::map<std::string, NamedBy> expected(row.expected.begin(), row.expected.end());
        EXPECT_EQ(found, expected);
    }
}

// A nested archive's entries are named by the texts of the archives around
// it; texts cut short name everything.
TEST(FindNamedEntries, TextsAroundNameTheEntriesInside) {
    // The list names inner/image.png while the inner entry is plain image.png, so the match below
    // rests on the digest, not on the path.
    const std::string sums = LowerHex(Digest(DigestAlgorithm::Sha1, Image)) + "  inner/image.png\n";
    EntryList outer(2);
    outer[0].name = "SHA1SUMS";
    outer[0].uncompressedSize = sums.size();
    outer[1].name = "inner.zip";
    // 15 is the length of the bytes readOuter gives inner.zip; they begin with the zip
    // local-header signature.
    outer[1].uncompressedSize = 15;
    const auto readOuter = [&](const EntryHeader& entry,
                               const std::function<bool(std::string_view)>& piece) {
        piece(entry.name == "SHA1SUMS" ? std::string_view(sums)
                                       : std::string_view("PK\x03\x04 an archive"));
        return true;
    };
    const NamedEntries around = FindNamedEntries(
        outer, [](const EntryHeader&) { return true; }, readOuter, nullptr);
    // The test requires inherited texts to be handed on when an entry begins like an archive.
    ASSERT_TRUE(around.inside);
    EntryList inner(2);
    inner[0].name = "image.png";
    inner[0].uncompressedSize = Image.size();
    inner[1].name = "other.png";
    inner[1].uncompressedSize = Other.size();
    const auto readInner = [&](const EntryHeader& entry,
                               const std::function<bool(std::string_view)>& piece) {
        piece(entry.name == "image.png" ? Image : Other);
        return true;
    };
    const NamedEntries named = FindNamedEntries(
        inner, [](const EntryHeader&) { return true; }, readInner, around.inside);
    // other.png's digest is in no list, so image.png is the only name.
    ASSERT_EQ(named.names.size(), 1u);
    EXPECT_EQ(named.names.at("image.png").by, NamedBy::Digest);
    EXPECT_EQ(named.names.at("image.png").source, "SHA1SUMS");

    // Through a level between, and cut short two levels up.
    auto between = std::make_shared<InheritedTexts>();
    // between has no texts of its own, only a link outward, and the digest is still found one
    // level further up.
    between->outer = around.inside;
    EXPECT_EQ(FindNamedEntries(
                  inner, [](const EntryHeader&) { return true; }, readInner, between)
                  .names.at("image.png")
                  .source,
              "SHA1SUMS");
    // A copy of the outer texts marked incomplete. Once texts anywhere in the chain are cut short,
    // the result is Unsearchable for the whole archive rather than a per-entry answer.
    auto cut = std::make_shared<InheritedTexts>(*around.inside);
    cut->complete = false;
    between->outer = cut;
    EXPECT_EQ(FindNamedEntries(
                  inner, [](const EntryHeader&) { return true; }, readInner, between)
                  .all,
              NamedBy::Unsearchable);
}

// Past the bound nothing is read: every entry stays; an entry that cannot
// be read leaves every entry too. With nothing that may change, nothing but
// the lists is read.
TEST(FindNamedEntries, BoundAndUnreadable) {
    EntryList entries(2);
    entries[0].name = "a.png";
    // With this size the test requires SearchTooLong and zero reads, so the bound is judged from
    // header sizes before anything is read.
    entries[0].uncompressedSize = MaxDigestSearchBytes / 2;
    entries[1].name = "b.txt";
    entries[1].uncompressedSize = 10;
    int reads = 0;
    // Counts calls and fails every read.
    const auto reader = [&](const EntryHeader&, const std::function<bool(std::string_view)>&) {
        ++reads;
        return false;
    };
    const auto all = [](const EntryHeader&) { return true; };
    EXPECT_EQ(FindNamedEntries(entries, all, reader, nullptr).all, NamedBy::SearchTooLong);
    EXPECT_EQ(reads, 0);
    const auto none = [](const EntryHeader&) { return false; };
    EXPECT_EQ(FindNamedEntries(entries, none, reader, nullptr).all, NamedBy::None);
    EXPECT_EQ(reads, 0);
    // Within the bound now: exactly one read is attempted, and its failure makes the whole result
    // Unsearchable without trying the second entry.
    entries[0].uncompressedSize = 10;
    EXPECT_EQ(FindNamedEntries(entries, all, reader, nullptr).all, NamedBy::Unsearchable);
    EXPECT_EQ(reads, 1);
}

// An archive whose texts pass their bound (a large base64 file) hands on
// texts cut short: no entry of an archive inside it changes.
TEST(FindNamedEntries, TextsPastTheirBoundLeaveTheArchivesInside) {
    // 1000 bytes past the limit on texts handed down.
    const std::string big(MaxInheritedTextBytes + 1000, 'A');
    const std::string archive = "PK\x03\x04 an archive";
    EntryList outer(2);
    outer[0].name = "big.b64";
    outer[0].uncompressedSize = big.size();
    outer[1].name = "inner.zip";
    outer[1].uncompressedSize = archive.size();
    const auto read = [&](const EntryHeader& entry,
                          const std::function<bool(std::string_view)>& piece) {
        const std::string_view content = entry.name == "big.b64" ? big : archive;
        // Fed in 1 MiB pieces; big goes in as one piece plus the remainder.
        for (std::size_t at = 0; at < content.size(); at += 1 << 20)
            piece(content.substr(at, 1 << 20));
        return true;
    };
    const auto all = [](const EntryHeader&) { return true; };
    const NamedEntries named = FindNamedEntries(outer, all, read, nullptr);
    // The outer archive's own entries still get no naming; only the texts handed inward are cut
    // short.
    EXPECT_EQ(named.all, NamedBy::None);
    ASSERT_TRUE(named.inside);
    EXPECT_FALSE(named.inside->complete);
    // Handing those incomplete texts to a search below makes everything there Unsearchable.
    EXPECT_EQ(FindNamedEntries(outer, all, read, named.inside).all, NamedBy::Unsearchable);
}

} // namespace
} // namespace tarvex
