// The format rules chosen for small archives made by Python's zipfile.
#include "formats/format_rules.h"
#include "support/test_support.h"
#include "zip/zip_reader.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

using test::Quote;

struct FormatCase {
    const char* fileName;
    const char* entries; // zipmaker.py arguments
    FormatFamily family;
    FormatRefusal refusal;
    bool keepOrder;
    std::vector<std::string> keptAsTheyAre;
    std::vector<std::string> withoutExtra;
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.fileName << " [" << c.entries << "]";
}

class FormatRulesTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatRulesTest, AreChosenByContentThenByEnding) {
    const FormatCase& c = GetParam();
    test::TempFolder folder;
    const std::string path = folder / c.fileName;
    ASSERT_EQ(
        test::Shell("python3 " + Quote(TARVEX_ZIPMAKER) + " " + Quote(path) + " " + c.entries), 0);
    const FormatRules rules = ExamineArchiveFormat(path);
    EXPECT_EQ(rules.family, c.family);
    EXPECT_EQ(rules.refusal, c.refusal);
    EXPECT_EQ(rules.keepOrder, c.keepOrder);
    EXPECT_EQ(rules.keptAsTheyAre, c.keptAsTheyAre);
    EXPECT_EQ(rules.withoutExtra, c.withoutExtra);
    for (const std::string& name : c.keptAsTheyAre)
        EXPECT_TRUE(rules.KeepsAsItIs(name)) << name;
    EXPECT_FALSE(rules.KeepsAsItIs("a.txt"));
}

using F = FormatFamily;
using R = FormatRefusal;

INSTANTIATE_TEST_SUITE_P(
    Archives, FormatRulesTest,
    testing::Values(
        // A plain archive: the container's rules alone, sorted as ever.
        FormatCase{"plain.zip", "a.txt:d b.txt:s", F::PlainZip, R::None, false, {}, {}},
        // Any other ending keeps the order.
        FormatCase{
            "sheet.XLSX", "[Content_Types].xml:d a.txt:d", F::ZipBased, R::None, true, {}, {}},
        // A first entry "mimetype" marks EPUB and OpenDocument, whatever the name.
        FormatCase{"book.zip",
                   "mimetype:s META-INF/container.xml:d",
                   F::MimetypeFirst,
                   R::None,
                   true,
                   {"mimetype"},
                   {"mimetype"}},
        FormatCase{"text.odt",
                   "mimetype:d content.xml:d",
                   F::MimetypeFirst,
                   R::None,
                   true,
                   {"mimetype"},
                   {"mimetype"}},
        // By ending alone, with no mimetype first there is no entry to keep.
        FormatCase{"book.epub", "a.txt:d mimetype:s", F::MimetypeFirst, R::None, true, {}, {}},
        // A manifest marks a Java archive; stored nested archives stay stored.
        FormatCase{"app.zip",
                   "meta-inf/manifest.mf:d lib/x.jar:s lib/y.jar:d lib/z.ZIP:s a.txt:s lib/:s",
                   F::JavaArchive,
                   R::None,
                   true,
                   {"lib/x.jar", "lib/z.ZIP"},
                   {}},
        FormatCase{"web.war", "index.html:d", F::JavaArchive, R::None, true, {}, {}},
        // An Android package: every stored entry stays stored.
        FormatCase{"app.apk",
                   "AndroidManifest.xml:d resources.arsc:s a.txt:d b.png:s",
                   F::AndroidPackage,
                   R::None,
                   true,
                   {"resources.arsc", "b.png"},
                   {}},
        // Refused: a signature over the archive's bytes, an alignment record.
        FormatCase{"lib.nupkg",
                   "lib.nuspec:d .signature.p7s:s",
                   F::ZipBased,
                   R::SignedBytes,
                   true,
                   {},
                   {}},
        FormatCase{"aligned.zip", "a.txt:d b.bin:s+align", F::PlainZip, R::Aligned, false, {}, {}}),
    [](const auto& row) { return test::CaseName(row.param.fileName); });

TEST(FormatRules, AnUnreadableArchiveGetsTheRulesOfItsEnding) {
    test::TempFolder folder;
    test::WriteFile(folder / "broken.jar", "not a zip");
    const FormatRules rules = ExamineArchiveFormat(folder / "broken.jar");
    EXPECT_EQ(rules.family, FormatFamily::JavaArchive);
    EXPECT_EQ(rules.refusal, FormatRefusal::None);
    EXPECT_TRUE(rules.keepOrder);
    EXPECT_EQ(FamilyByEnding("X.Zip"), FormatFamily::PlainZip);
    EXPECT_EQ(FamilyByEnding("x.3mf"), FormatFamily::ZipBased);
    // The OpenDocument templates and the older OpenOffice files: mimetype first.
    for (const char* name : {"a.otp", "a.ots", "a.otg", "a.oth", "a.OTT", "a.sxw", "a.ora"})
        EXPECT_EQ(FamilyByEnding(name), FormatFamily::MimetypeFirst) << name;
    // A font (OpenType) is no formula template, whatever the ending's look.
    EXPECT_EQ(FamilyByEnding("a.otf"), FormatFamily::ZipBased);
}

// The bundled endings hold the ZIP-based types a Debian system ships
// (LibreOffice's templates, Office's macro and template files, eggs).
TEST(FormatRules, TheBundledEndingsHoldTheTemplates) {
    const std::string ini = test::ReadFile(TARVEX_BUNDLED_INI);
    const std::string line = ini.substr(ini.find("\nARCHIVE-TYPES = ") + 1);
    const std::string types = " " + line.substr(17, line.find('\n') - 17) + " ";
    for (const char* ending : {"otp", "ots", "otg", "oth", "ott", "docm", "dotx", "xlsm", "pptm",
                               "potx", "ppsx", "egg", "odb", "sxw"})
        EXPECT_NE(types.find(std::string(" ") + ending + " "), std::string::npos) << ending;
    EXPECT_EQ(types.find(" otf "), std::string::npos);
}

} // namespace
} // namespace tarvex
