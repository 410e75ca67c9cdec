// Parses arbitrary bytes as a JAR manifest and as a wheel RECORD, and finds
// the vouched entries of a small archive whose manifest and RECORD both hold
// those bytes; then the general rule over an archive whose signed list, a
// signature and an image are those bytes.
#include "deep/named_entries.h"
#include "deep/signature_names.h"
#include "deep/vouch_lists.h"
#include "deep/vouched_entries.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvex;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ManifestDigestNames(text);
    RecordHashedPaths(text);
    EntryList entries(3);
    entries[0].name = "META-INF/MANIFEST.MF";
    entries[1].name = "lib/pkg-1.0.dist-info/RECORD";
    entries[2].name = "lib/pkg/a.png";
    for (EntryHeader& entry : entries)
        entry.uncompressedSize = size;
    const VouchedEntries vouched = FindVouchedEntries(
        entries, [&](const EntryHeader&) { return std::optional<std::string>(text); });
    vouched.ReasonFor(entries[2].name);

    NamesInList(text);
    EntryList named(4);
    named[0].name = "SHA256SUMS";
    named[1].name = "SHA256SUMS.asc";
    named[2].name = "img/a.png";
    named[3].name = "b.png";
    for (EntryHeader& entry : named)
        entry.uncompressedSize = size;
    const auto read = [&](const EntryHeader& entry,
                          const std::function<bool(std::string_view)>& piece) {
        // The image as the deep mode's kind, in pieces of 5 bytes.
        const std::string content =
            entry.name == "b.png" ? "\x89PNG\r\n\x1a\n" + std::string(text) : std::string(text);
        for (std::size_t at = 0; at < content.size(); at += 5)
            if (!piece(std::string_view(content).substr(at, 5)))
                break;
        return true;
    };
    const NamedEntries found = FindNamedEntries(
        named, [](const EntryHeader&) { return true; }, read, nullptr);
    if (found.inside)
        FindNamedEntries(
            named, [](const EntryHeader&) { return true; }, read, found.inside);
    return 0;
}
