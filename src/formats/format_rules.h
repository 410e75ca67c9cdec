// What a ZIP-based file format asks of its container beyond what any ZIP
// reader needs, so that the file made smaller is still a file of its format.
// The rules are chosen by the archive's content where the format marks
// itself (a first entry named "mimetype", a META-INF/MANIFEST.MF), else by
// the file name's ending. Nothing here writes; the worker applies the rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

class ZipReader;

enum class FormatFamily {
    PlainZip,       // ".zip" without a mark of its own: the container's rules alone
    ZipBased,       // any other ending: readers may rely on the entry order
    MimetypeFirst,  // EPUB, OpenDocument: "mimetype" first, stored, no extra field
    JavaArchive,    // JAR, WAR, EAR, AAR: META-INF/ and its MANIFEST.MF first
    AndroidPackage, // an APK without signing block or alignment: stored stays stored
};

enum class FormatRefusal {
    None,
    ApkSigningBlock, // a signature over the whole file's bytes
    Aligned,         // an alignment record (0xD935) ties the entries' places to pages
    SignedBytes,     // a signature over the archive's own bytes (.signature.p7s)
};

struct FormatRules {
    FormatFamily family = FormatFamily::PlainZip;
    FormatRefusal refusal = FormatRefusal::None;
    // The new archive lists the entries in the original's order.
    bool keepOrder = false;
    // Names (as text) whose original entry goes into the new archive as it
    // stands: a stored entry the format needs stored stays stored.
    std::vector<std::string> keptAsTheyAre;
    // Names (as text) written without any extra field.
    std::vector<std::string> withoutExtra;

    bool KeepsAsItIs(std::string_view name) const;
    bool WithoutExtra(std::string_view name) const;
};

// The family that a file name's ending stands for (letter case ignored).
FormatFamily FamilyByEnding(std::string_view path);

// The rules for the archive open in `reader`, whose file is named `path`.
FormatRules FormatRulesFor(const ZipReader& reader, std::string_view path);

// The rules of an archive that cannot be opened: those of its ending;
// reading it fails later with its own message.
FormatRules FormatRulesByEnding(std::string_view path);

// The same for the archive at `path`, opened here.
FormatRules ExamineArchiveFormat(const std::string& path);

} // namespace tarvex
