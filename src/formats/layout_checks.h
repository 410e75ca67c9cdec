// Traces in an archive's layout that tie its bytes, not only its content, to
// something outside the ZIP container: an APK Signing Block, and an
// alignment record. An archive showing one must not be rebuilt.
#pragma once

#include <optional>
#include <string>

namespace tarvex {

class ZipReader;
struct EntryHeader;

// The 24-byte footer of an APK Signing Block ends right where the central
// directory starts: its last 16 bytes are "APK Sig Block 42".
bool HasApkSigningBlock(const ZipReader& reader);

// An alignment record (0xD935) in a local header: the entries were placed
// by Android's own packaging tools, which record the alignment they chose
// (pages, for libraries), and a rebuilt archive would not know it. Stored data that
// merely sits on 4-byte boundaries is not refused: the new archive keeps it
// there.
bool HasAlignmentRecord(const ZipReader& reader);

// The extra field of the entry's local header.
std::optional<std::string> LocalExtraField(const ZipReader& reader, const EntryHeader& entry);

} // namespace tarvex
