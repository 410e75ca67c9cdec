// Which entries the deep mode must leave byte for byte: a table of entry
// lists with their manifests and RECORDs as text, then archives written by
// the real tools (jar and jarsigner, pip's wheel builder, Python's zipfile
// for an OpenDocument file).
#include "deep/vouch_lists.h"
#include "deep/vouched_entries.h"
#include "support/test_support.h"
#include "zip/entry_reader.h"
#include "zip/zip_reader.h"

#include <gtest/gtest.h>
#include <map>
#include <utility>
#include <vector>

namespace tarvex {
namespace {

using test::Quote;
using test::Shell;

// 5 << 20 is 5,242,880 bytes. Rows give this as the size a manifest or RECORD claims, and then
// expect the whole archive to be held back under that file's reason, with no single name checked.
constexpr std::uint64_t TooLarge = 5u << 20;

// One archive entry as a row describes it: its name, the bytes readEntry hands back, and
// optionally a read that fails or a size larger than the content.
struct ListedEntry {
    std::string name;
    std::string content; // "" with `unreadable`: readEntry gives nothing
    bool unreadable = false;
    // When not 0, this size is used twice: as the header's uncompressedSize, and as the length of
    // the run of 'x' that readEntry returns instead of `content`.
    std::uint64_t size = 0; // when not 0, the size the entry claims
};

// One case of the table. `all` is the reason expected for the whole archive. `expected` pairs
// names with the reason ReasonFor must give. Those names need not be entries: "data/plain.gz" in
// the signed JAR row is not listed, yet expects SignedJar because `all` covers any name.
struct VouchRow {
    const char* what;
    std::vector<ListedEntry> entries;
    VouchReason all;
    std::vector<std::pair<std::string, VouchReason>> expected; // names and their reasons
};

// The main section's digest names no entry. The long Name goes on in a line that begins with a
// space, so "conti" + "nued.png" is one name. data/plain.gz has a section but no digest. Two blank
// lines come before a section whose keys are in lower case.
const std::string Manifest =
    "Manifest-Version: 1.0\n"
    "Created-By: 17 (Debian)\n"
    "SHA-256-Digest-Manifest: bWFpbiBzZWN0aW9u\n" // of other files: no entry's
    "\n"
    "Name: images/a picture with a name longer than one manifest line, conti\n"
    " nued.png\n"
    "SHA-256-Digest: cGljdHVyZQ==\n"
    "\n"
    "Name: data/plain.gz\n"
    "Content-Type: application/gzip\n"
    "\n"
    "\n"
    "name: lib/inner.jar\n"
    "sha1-digest: aW5uZXI=\n";

// The manifest with other line ends.
std::string WithLineEnds(const std::string& text, const std::string& end) {
    // Replaces each '\n' with `end`, so the same manifest is tried with CRLF and with CR alone.
    // The continuation line then follows "\r\n" or "\r" before its leading space.
    std::string out;
    for (const char c : text)
        out += c == '\n' ? end : std::string(1, c);
    return out;
}

// Only names with a digest line are vouched: the joined long name and lib/inner.jar (found through
// lower-case keys). The name's first line alone, data/plain.gz (no digest) and the manifest itself
// get None.
const std::vector<std::pair<std::string, VouchReason>> ManifestExpected = {
    {"images/a picture with a name longer than one manifest line, continued.png",
     VouchReason::ManifestDigest},
    {"images/a picture with a name longer than one manifest line, conti", VouchReason::None},
    {"data/plain.gz", VouchReason::None},
    {"lib/inner.jar", VouchReason::ManifestDigest},
    {"META-INF/MANIFEST.MF", VouchReason::None},
};

// The manifest and the three entries it names, all empty. Only the manifest's text matters to the
// reasons.
std::vector<ListedEntry> ManifestEntries(const std::string& manifest) {
    return {{"META-INF/MANIFEST.MF", manifest},
            {"images/a picture with a name longer than one manifest line, continued.png", ""},
            {"data/plain.gz", ""},
            {"lib/inner.jar", ""}};
}

// Python csv text with CRLF ends. A quoted name holds a comma, and another holds doubled quotes
// that read as one quote each. One row has no hash, one path climbs out of the archive, and RECORD
// lists itself with empty hash and size.
const std::string Record = "pkg/__init__.py,sha256=AAAA,6\r\n"
                           "\"pkg/a,b.png\",sha256=BBBB,3\r\n"
                           "\"pkg/say \"\"hi\"\".gz\",sha256=CCCC,1\r\n"
                           "pkg/no-hash.png,,\r\n"
                           "../../bin/tool,sha256=DDDD,9\r\n"
                           "pkg-1.0.dist-info/RECORD,,\r\n";

// Rows whose `all` is not None expect every entry to share that reason. Rows with an empty
// `expected` check only `all`. "In doubt" rows (a .SF without its key file, OPC relationships that
// cannot be read) still expect the archive held back. In the backslash row, the lookup uses
// "img/x.png" for the entry stored as "img\x.png".
const VouchRow VouchRows[] = {
    {"a plain archive",
     {{"a.png", ""}, {"b/c.gz", ""}, {"META-INF/manifest.xml", "<manifest/>"}},
     VouchReason::None,
     {{"a.png", VouchReason::None}, {"b/c.gz", VouchReason::None}}},
    {"a signed JAR",
     {{"META-INF/MANIFEST.MF", Manifest},
      {"META-INF/SIGNER.SF", ""},
      {"META-INF/SIGNER.RSA", ""},
      {"a/B.class", ""}},
     VouchReason::SignedJar,
     {{"a/B.class", VouchReason::SignedJar}, {"data/plain.gz", VouchReason::SignedJar}}},
    {"a signed JAR in lower case, EC",
     {{"meta-inf/signer.sf", ""}, {"meta-inf/signer.ec", ""}, {"x.png", ""}},
     VouchReason::SignedJar,
     {{"x.png", VouchReason::SignedJar}}},
    {"a signature file alone: in doubt",
     {{"META-INF/SIGNER.SF", ""}, {"x.png", ""}},
     VouchReason::SignedJar,
     {{"x.png", VouchReason::SignedJar}}},
    {"a signed XPI",
     {{"META-INF/mozilla.rsa", ""},
      {"META-INF/mozilla.sf", ""},
      {"META-INF/manifest.mf", "Name: icon.png\nSHA1-Digest: aWNvbg==\n"},
      {"icon.png", ""}},
     VouchReason::SignedPackage,
     {{"icon.png", VouchReason::SignedPackage}}},
    {"an XPI with another .rsa",
     {{"META-INF/addon.rsa", ""}, {"icon.png", ""}},
     VouchReason::SignedPackage,
     {{"icon.png", VouchReason::SignedPackage}}},
    {"a signed OpenDocument file",
     {{"mimetype", ""}, {"META-INF/documentsignatures.xml", ""}, {"Pictures/1.png", ""}},
     VouchReason::SignedPackage,
     {{"Pictures/1.png", VouchReason::SignedPackage}}},
    {"an OpenDocument file with signed macros",
     {{"META-INF/macrosignatures.xml", ""}, {"Pictures/1.png", ""}},
     VouchReason::SignedPackage,
     {}},
    {"a signed OOXML file",
     {{"[Content_Types].xml", ""}, {"_xmlsignatures/sig1.xml", ""}, {"word/media/1.png", ""}},
     VouchReason::SignedPackage,
     {{"word/media/1.png", VouchReason::SignedPackage}}},
    {"an OpenDocument signature under another name with \"signatures\"",
     {{"mimetype", ""}, {"META-INF/signatures2.xml", ""}, {"Pictures/1.png", ""}},
     VouchReason::SignedPackage,
     {{"Pictures/1.png", VouchReason::SignedPackage}}},
    {"a signed VSIX: OPC signature parts under package/services/digital-signature/",
     {{"_rels/.rels", "<Relationships/>"},
      {"package/services/digital-signature/origin.psdor", ""},
      {"package/services/digital-signature/xml-signature/a1b2.psdsxs", ""},
      {"icon.png", ""}},
     VouchReason::SignedPackage,
     {{"icon.png", VouchReason::SignedPackage}}},
    {"an OPC package whose relationships name a signature origin elsewhere",
     {{"_rels/.rels",
       "<Relationships><Relationship Type=\"http://schemas.openxmlformats.org/package/2006/"
       "relationships/digital-signature/origin\" Target=\"/sig/origin.sigs\"/></Relationships>"},
      {"sig/origin.sigs", ""},
      {"media/1.png", ""}},
     VouchReason::SignedPackage,
     {{"media/1.png", VouchReason::SignedPackage}}},
    {"OPC relationships that cannot be read: in doubt",
     {{"_rels/.rels", "", true}, {"media/1.png", ""}},
     VouchReason::SignedPackage,
     {{"media/1.png", VouchReason::SignedPackage}}},
    {"plain OPC relationships sign nothing",
     {{"_rels/.rels", "<Relationships/>"}, {"media/1.png", ""}},
     VouchReason::None,
     {{"media/1.png", VouchReason::None}}},
    {"an MSIX package: its block map hashes every file",
     {{"AppxBlockMap.xml", ""}, {"Assets/logo.png", ""}},
     VouchReason::SignedPackage,
     {{"Assets/logo.png", VouchReason::SignedPackage}}},
    {"a manifest digest of a name with a backslash: found by the name as text too",
     {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n\nName: img\\x.png\nSHA-256-Digest: eA==\n"},
      {"img\\x.png", ""},
      {"img/y.png", ""}},
     VouchReason::None,
     {{"img/x.png", VouchReason::ManifestDigest}, {"img/y.png", VouchReason::None}}},
    {"a signed EPUB",
     {{"mimetype", ""}, {"META-INF/signatures.xml", ""}, {"OEBPS/1.jpg", ""}},
     VouchReason::SignedPackage,
     {}},
    {"an encrypted EPUB",
     {{"mimetype", ""}, {"META-INF/encryption.xml", ""}, {"OEBPS/font.otf", ""}},
     VouchReason::EncryptedPackage,
     {{"OEBPS/font.otf", VouchReason::EncryptedPackage}}},
    {"signature names below META-INF/ or elsewhere sign nothing",
     {{"docs/META-INF/X.SF", ""}, {"META-INF/sub/X.RSA", ""}, {"x.png", ""}},
     VouchReason::None,
     {{"x.png", VouchReason::None}}},
    {"manifest digests, LF", ManifestEntries(Manifest), VouchReason::None, ManifestExpected},
    {"manifest digests, CRLF", ManifestEntries(WithLineEnds(Manifest, "\r\n")), VouchReason::None,
     ManifestExpected},
    {"manifest digests, CR", ManifestEntries(WithLineEnds(Manifest, "\r")), VouchReason::None,
     ManifestExpected},
    {"a manifest that cannot be read",
     {{"META-INF/MANIFEST.MF", "", true}, {"x.png", ""}},
     VouchReason::ManifestDigest,
     {{"x.png", VouchReason::ManifestDigest}}},
    {"a manifest too large to read",
     {{"META-INF/MANIFEST.MF", Manifest, false, TooLarge}, {"x.png", ""}},
     VouchReason::ManifestDigest,
     {}},
    {"a manifest not understood",
     {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n\nName: a.png\nnot an attribute\n"},
      {"x.png", ""}},
     VouchReason::ManifestDigest,
     {}},
    {"a manifest section with a digest and no name",
     {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n\nSHA-256-Digest: eA==\n"}},
     VouchReason::ManifestDigest,
     {}},
    {"a wheel RECORD",
     {{"pkg-1.0.dist-info/RECORD", Record},
      {"pkg/__init__.py", ""},
      {"pkg/a,b.png", ""},
      {"pkg/say \"hi\".gz", ""},
      {"pkg/no-hash.png", ""}},
     VouchReason::None,
     {{"pkg/__init__.py", VouchReason::WheelRecord},
      {"pkg/a,b.png", VouchReason::WheelRecord},
      {"pkg/say \"hi\".gz", VouchReason::WheelRecord},
      {"pkg/no-hash.png", VouchReason::None},
      {"pkg-1.0.dist-info/RECORD", VouchReason::None},
      {"pkg/a", VouchReason::None}}},
    {"a RECORD of an installed tree: paths from the folder of its .dist-info",
     {{"lib/site-packages/pkg-1.0.dist-info/RECORD",
       "pkg/x.png,sha256=AAAA,1\n../../bin/run,sha256=BBBB,1\n../../../up,sha256=C,1\n"}},
     VouchReason::None,
     {{"lib/site-packages/pkg/x.png", VouchReason::WheelRecord},
      {"bin/run", VouchReason::WheelRecord},
      {"pkg/x.png", VouchReason::None}}},
    {"a RECORD that cannot be read",
     {{"pkg-1.0.dist-info/RECORD", "", true}, {"pkg/x.png", ""}},
     VouchReason::WheelRecord,
     {}},
    {"a RECORD whose quote does not end",
     {{"pkg-1.0.dist-info/RECORD", "\"pkg/x.png,sha256=AAAA,1\n"}, {"pkg/x.png", ""}},
     VouchReason::WheelRecord,
     {}},
    {"a RECORD too large to read",
     {{"pkg-1.0.dist-info/RECORD", Record, false, TooLarge}},
     VouchReason::WheelRecord,
     {}},
};

// Each row becomes an EntryList of headers and a read callback over the row's own text.
// FindVouchedEntries then sees nothing but names, sizes and what reads return.
TEST(VouchedEntries, FoundByNamesManifestsAndRecords) {
    for (const VouchRow& row : VouchRows) {
        SCOPED_TRACE(row.what);
        EntryList entries;
        // Points into the static table, which outlives the loop. A repeated name would keep only
        // its last ListedEntry.
        std::map<std::string, const ListedEntry*> byName;
        for (const ListedEntry& listed : row.entries) {
            EntryHeader entry;
            entry.name = listed.name;
            // A claimed size wins over the content's length, as in the "too large to read" rows.
            entry.uncompressedSize = listed.size != 0 ? listed.size : listed.content.size();
            entries.push_back(entry);
            byName[listed.name] = &listed;
        }
        // at() throws for any name that is not in the row, so a read of an unknown entry fails the
        // test instead of returning empty text.
        const auto readEntry = [&](const EntryHeader& entry) -> std::optional<std::string> {
            const ListedEntry* listed = byName.at(entry.name);
            if (listed->unreadable)
                return std::nullopt;
            // One that claims more than it holds: read in full, it is that large.
            return listed->size != 0 ? std::string(listed->size, 'x') : listed->content;
        };
        // The whole archive's reason comes back in `all`, and the per-name reasons through
        // ReasonFor.
        const VouchedEntries vouched = FindVouchedEntries(entries, readEntry);
        EXPECT_EQ(vouched.all, row.all);
        for (const auto& [name, reason] : row.expected) {
            // Streaming the name tells which pair of a row failed.
            EXPECT_EQ(vouched.ReasonFor(name), reason) << name;
        }
    }
}

// Traced: the first record gives a, b,c and d"e. The lone "\n" gives no row. The quoted field
// keeps its newline, and "\r" ends the row after x. The trailing comma after "" gives a third,
// empty field. A quote that never closes gives no rows at all.
TEST(VouchLists, CsvFieldsAsPythonReadsThem) {
    const auto rows = CsvRows("a,\"b,c\",\"d\"\"e\"\r\n\n\"multi\nline\",x\rlast,\"\",");
    ASSERT_TRUE(rows.has_value());
    const std::vector<std::vector<std::string>> expected = {
        {"a", "b,c", "d\"e"}, {"multi\nline", "x"}, {"last", "", ""}};
    EXPECT_EQ(*rows, expected);
    EXPECT_FALSE(CsvRows("a,\"b").has_value());
}

// The archive at `path` and its entries' reasons.
VouchedEntries VouchedIn(const std::string& path) {
    auto reader = ZipReader::Open(path);
    EXPECT_TRUE(reader.has_value()) << path;
    if (!reader)
        return {};
    // The callback gathers every chunk that ReadEntryData passes in, returning true after each
    // one. If ReadEntryData reports failure, the callback returns nullopt, the same as an
    // unreadable entry in the table.
    return FindVouchedEntries(
        reader->Entries(), [&](const EntryHeader& entry) -> std::optional<std::string> {
            std::string content;
            const bool read =
                ReadEntryData(*reader, entry, [&](const unsigned char* data, std::size_t size) {
                    content.append(reinterpret_cast<const char*>(data), size);
                    return true;
                });
            return read ? std::optional(content) : std::nullopt;
        });
}

// Run once with an RSA key and once with an EC key, so the signature block is SIGNER.RSA or
// SIGNER.EC (named after the alias "signer").
TEST(VouchedEntries, AJarSignedByJarsignerAndItsManifestWithoutTheSignature) {
    for (const char* keyAlgorithm : {"RSA", "EC"}) {
        SCOPED_TRACE(keyAlgorithm);
        test::TempFolder folder;
        const std::string tree = folder / "tree";
        // The picture's name plus "Name: " runs past the 72-byte line of a JAR manifest, so jar
        // must continue it on a second line. notes.gz gives the archive a compressed file to vouch
        // for.
        ASSERT_EQ(Shell("mkdir -p " + Quote(tree + "/images") + " && cd " + Quote(tree) +
                        " && printf 'x' > 'images/a picture with a long name, to be continued "
                        "on another manifest line.png' && gzip -c /usr/share/common-licenses/GPL-3 "
                        "> notes.gz"),
                  0);
        const std::string jar = folder / "app.jar";
        ASSERT_EQ(Shell("jar cf " + Quote(jar) + " -C " + Quote(tree) + " ."), 0);
        // Both tools write to /dev/null. Only their exit status is checked.
        ASSERT_EQ(Shell("cd " + Quote(folder.Path()) +
                        " && keytool -genkeypair -keystore keys -storepass secret -keypass secret "
                        "-alias signer -dname CN=Test -validity 2 -keyalg " +
                        keyAlgorithm +
                        " >/dev/null 2>&1 && jarsigner -keystore keys -storepass "
                        "secret app.jar signer >/dev/null 2>&1"),
                  0);
        // The trailing underscore keeps the name clear of the keyword `signed`.
        const VouchedEntries signed_ = VouchedIn(jar);
        EXPECT_EQ(signed_.all, VouchReason::SignedJar);

        // Without the signature the manifest's digests still name every file.
        ASSERT_EQ(Shell("zip -q -d " + Quote(jar) + " 'META-INF/SIGNER.*'"), 0);
        const VouchedEntries digested = VouchedIn(jar);
        // With the signature gone, nothing is held back as a whole. Each file is still vouched by
        // its own manifest digest, while the manifest itself is not.
        EXPECT_EQ(digested.all, VouchReason::None);
        EXPECT_EQ(digested.ReasonFor("notes.gz"), VouchReason::ManifestDigest);
        EXPECT_EQ(digested.ReasonFor("images/a picture with a long name, to be continued on "
                                     "another manifest line.png"),
                  VouchReason::ManifestDigest);
        EXPECT_EQ(digested.ReasonFor("META-INF/MANIFEST.MF"), VouchReason::None);
    }
}

// A setuptools project with a package and a PNG declared as package data, so the wheel holds both.
TEST(VouchedEntries, AWheelBuiltByPip) {
    test::TempFolder folder;
    const std::string project = folder / "project";
    ASSERT_EQ(Shell("mkdir -p " + Quote(project + "/tiny") + " && printf 'X = 1\\n' > " +
                    Quote(project + "/tiny/__init__.py") + " && printf 'x' > " +
                    Quote(project + "/tiny/icon.png")),
              0);
    test::WriteFile(project + "/pyproject.toml",
                    "[project]\nname = \"tiny\"\nversion = \"1.0\"\n"
                    "[build-system]\nrequires = [\"setuptools\"]\n"
                    "build-backend = \"setuptools.build_meta\"\n"
                    "[tool.setuptools]\npackages = [\"tiny\"]\n"
                    "[tool.setuptools.package-data]\ntiny = [\"*.png\"]\n");
    // Debian's Python, whose setuptools and wheel build it without the network.
    ASSERT_EQ(Shell("cd " + Quote(project) +
                    " && /usr/bin/python3 -m pip wheel -q --no-build-isolation --no-deps "
                    "--no-index -w " +
                    Quote(folder / "out") + " . >/dev/null 2>&1"),
              0);
    // pip names the wheel from the project's name and version, for pure Python 3 on any platform.
    const VouchedEntries vouched = VouchedIn(folder / "out/tiny-1.0-py3-none-any.whl");
    EXPECT_EQ(vouched.all, VouchReason::None);
    EXPECT_EQ(vouched.ReasonFor("tiny/__init__.py"), VouchReason::WheelRecord);
    EXPECT_EQ(vouched.ReasonFor("tiny/icon.png"), VouchReason::WheelRecord);
    // The RECORD's digests vouch for the .dist-info files too. RECORD is not vouched, since its
    // own row carries no hash.
    EXPECT_EQ(vouched.ReasonFor("tiny-1.0.dist-info/METADATA"), VouchReason::WheelRecord);
    EXPECT_EQ(vouched.ReasonFor("tiny-1.0.dist-info/RECORD"), VouchReason::None);
}

// The two files that Python's zipfile writes differ only by META-INF/documentsignatures.xml. That
// entry alone turns the archive's reason from None to SignedPackage.
TEST(VouchedEntries, AnOpenDocumentFileWithAndWithoutItsSignature) {
    test::TempFolder folder;
    ASSERT_EQ(Shell("cd " + Quote(folder.Path()) + R"( && python3 - <<'PY'
import zipfile
for name, signed in (("signed.odt", True), ("plain.odt", False)):
    with zipfile.ZipFile(name, "w") as odt:
        odt.writestr("mimetype", "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
        odt.writestr("content.xml", "<office:document-content/>", zipfile.ZIP_DEFLATED)
        odt.writestr("Pictures/1.png", b"\x89PNG\r\n\x1a\n", zipfile.ZIP_STORED)
        odt.writestr("META-INF/manifest.xml", "<manifest:manifest/>", zipfile.ZIP_DEFLATED)
        if signed:
            odt.writestr("META-INF/documentsignatures.xml", "<document-signatures/>",
                         zipfile.ZIP_DEFLATED)
PY)"),
              0);
    const VouchedEntries signed_ = VouchedIn(folder / "signed.odt");
    EXPECT_EQ(signed_.all, VouchReason::SignedPackage);
    EXPECT_EQ(signed_.ReasonFor("Pictures/1.png"), VouchReason::SignedPackage);
    const VouchedEntries plain = VouchedIn(folder / "plain.odt");
    EXPECT_EQ(plain.all, VouchReason::None);
    EXPECT_EQ(plain.ReasonFor("Pictures/1.png"), VouchReason::None);
}

} // namespace
} // namespace tarvex
