// Parses arbitrary bytes as a JAR manifest and as a wheel RECORD, and finds
// the vouched entries of a small archive whose manifest and RECORD both hold
// those bytes.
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
    return 0;
}
