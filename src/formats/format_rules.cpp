/*
 * Chooses the container rules an archive's format needs. FamilyByContent looks for content marks
 * in a fixed order and falls back to the name's ending. RefusalFor looks for layout traces that
 * forbid a rebuild. FormatRulesFor combines the two and fills the per-family name lists. When the
 * archive cannot be opened, only the ending is used, and the result has no refusal and no name
 * lists.
 */
#include "formats/format_rules.h"

#include "formats/layout_checks.h"
#include "zip/zip_reader.h"

#include <algorithm>

namespace tarvex {

namespace {

// Only ASCII letters are folded, so any other byte, including UTF-8 name bytes, must match exactly
// whatever the locale.
char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldAscii(x) == FoldAscii(y);
           });
}

// The size check comes first so that substr cannot start before the text's beginning. For example,
// "Book.EPUB" ends with ".epub".
bool EndsWithNoCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           SameNoCase(text.substr(text.size() - ending.size()), ending);
}

struct EndingFamily {
    std::string_view ending;
    FormatFamily family;
};

// Endings not listed here fall to ZipBased in FamilyByEnding.
constexpr EndingFamily EndingFamilies[] = {
    {".zip", FormatFamily::PlainZip},      {".epub", FormatFamily::MimetypeFirst},
    {".odt", FormatFamily::MimetypeFirst}, {".ods", FormatFamily::MimetypeFirst},
    {".odp", FormatFamily::MimetypeFirst}, {".odg", FormatFamily::MimetypeFirst},
    {".odf", FormatFamily::MimetypeFirst}, {".odc", FormatFamily::MimetypeFirst},
    {".odi", FormatFamily::MimetypeFirst}, {".odm", FormatFamily::MimetypeFirst},
    {".odb", FormatFamily::MimetypeFirst}, {".ott", FormatFamily::MimetypeFirst},
    {".ots", FormatFamily::MimetypeFirst}, {".otp", FormatFamily::MimetypeFirst},
    {".otg", FormatFamily::MimetypeFirst}, {".oth", FormatFamily::MimetypeFirst},
    {".otc", FormatFamily::MimetypeFirst}, {".oti", FormatFamily::MimetypeFirst},
    {".sxw", FormatFamily::MimetypeFirst}, {".sxc", FormatFamily::MimetypeFirst},
    {".sxi", FormatFamily::MimetypeFirst}, {".sxd", FormatFamily::MimetypeFirst},
    {".ora", FormatFamily::MimetypeFirst}, {".jar", FormatFamily::JavaArchive},
    {".war", FormatFamily::JavaArchive},   {".ear", FormatFamily::JavaArchive},
    {".aar", FormatFamily::JavaArchive},   {".apk", FormatFamily::AndroidPackage},
};

// Archives inside a Java archive that its class loader may open in place
// (Spring Boot's nested JARs): when stored, they must stay stored.
constexpr std::string_view NestedArchiveEndings[] = {".jar", ".war", ".ear", ".zip", ".aar"};

constexpr std::string_view MimetypeName = "mimetype";

// The whole central list is scanned, ignoring letter case.
bool HasEntry(const EntryList& entries, std::string_view name) {
    return std::any_of(entries.begin(), entries.end(), [&](const EntryHeader& entry) {
        return SameNoCase(entry.NameText(), name);
    });
}

// The Android check comes first, so an archive with AndroidManifest.xml and classes.dex is an APK
// even if it also holds META-INF/MANIFEST.MF. The mimetype mark counts only as the first entry and
// with exact case, unlike HasEntry. A ".zip" holding META-INF/MANIFEST.MF becomes a JavaArchive.
FormatFamily FamilyByContent(const EntryList& entries, std::string_view path) {
    if (HasEntry(entries, "AndroidManifest.xml") &&
        (HasEntry(entries, "classes.dex") || HasEntry(entries, "resources.arsc")))
        return FormatFamily::AndroidPackage;
    if (!entries.empty() && entries.front().NameText() == MimetypeName)
        return FormatFamily::MimetypeFirst;
    if (HasEntry(entries, "META-INF/MANIFEST.MF"))
        return FormatFamily::JavaArchive;
    return FamilyByEnding(path);
}

// The first trace found decides the refusal. The signing block check reads one spot, while the
// alignment check reads every local header.
FormatRefusal RefusalFor(const ZipReader& reader) {
    if (HasApkSigningBlock(reader))
        return FormatRefusal::ApkSigningBlock;
    if (HasAlignmentRecord(reader))
        return FormatRefusal::Aligned;
    // NuGet's package signature covers the archive's bytes, not its files.
    if (HasEntry(reader.Entries(), ".signature.p7s"))
        return FormatRefusal::SignedBytes;
    return FormatRefusal::None;
}

// Directory entries are left out: only stored files are kept as they are.
bool IsStoredFile(const EntryHeader& entry) {
    return entry.method == MethodStored && !entry.IsDirectory();
}

} // namespace

// Names are compared exactly, with case, by a linear search.
bool FormatRules::KeepsAsItIs(std::string_view name) const {
    return std::find(keptAsTheyAre.begin(), keptAsTheyAre.end(), name) != keptAsTheyAre.end();
}

bool FormatRules::WithoutExtra(std::string_view name) const {
    return std::find(withoutExtra.begin(), withoutExtra.end(), name) != withoutExtra.end();
}

FormatFamily FamilyByEnding(std::string_view path) {
    for (const EndingFamily& known : EndingFamilies)
        if (EndsWithNoCase(path, known.ending))
            return known.family;
    return FormatFamily::ZipBased;
}

FormatRules FormatRulesFor(const ZipReader& reader, std::string_view path) {
    const EntryList& entries = reader.Entries();
    FormatRules rules;
    rules.family = FamilyByContent(entries, path);
    rules.refusal = RefusalFor(reader);
    // Every family except PlainZip keeps the original entry order.
    rules.keepOrder = rules.family != FormatFamily::PlainZip;
    switch (rules.family) {
    case FormatFamily::MimetypeFirst:
        // The family may come from the ending alone, for example an ".odt" whose first entry is
        // not "mimetype". Then both lists stay empty.
        if (!entries.empty() && entries.front().NameText() == MimetypeName) {
            rules.keptAsTheyAre.emplace_back(MimetypeName);
            rules.withoutExtra.emplace_back(MimetypeName);
        }
        break;
    case FormatFamily::JavaArchive:
        // Only stored nested archives are listed. Compressed ones are left free to be
        // recompressed.
        for (const EntryHeader& entry : entries)
            if (IsStoredFile(entry) &&
                std::any_of(std::begin(NestedArchiveEndings), std::end(NestedArchiveEndings),
                            [&](std::string_view ending) {
                                return EndsWithNoCase(entry.NameText(), ending);
                            }))
                rules.keptAsTheyAre.push_back(entry.NameText());
        break;
    case FormatFamily::AndroidPackage:
        // Every stored file in an APK stays stored.
        for (const EntryHeader& entry : entries)
            if (IsStoredFile(entry))
                rules.keptAsTheyAre.push_back(entry.NameText());
        break;
    case FormatFamily::PlainZip:
    case FormatFamily::ZipBased:
        break;
    }
    return rules;
}

FormatRules FormatRulesByEnding(std::string_view path) {
    FormatRules rules;
    rules.family = FamilyByEnding(path);
    rules.keepOrder = rules.family != FormatFamily::PlainZip;
    return rules;
}

// An archive that fails to open still gets its ending's rules. The read error surfaces later, when
// the archive is read.
FormatRules ExamineArchiveFormat(const std::string& path) {
    const auto reader = ZipReader::Open(path);
    return reader ? FormatRulesFor(*reader, path) : FormatRulesByEnding(path);
}

} // namespace tarvex
