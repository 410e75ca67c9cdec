// Traces in an archive's layout that tie its bytes, not only its content, to
// something outside the ZIP container: an APK Signing Block, and entries
// aligned for memory mapping. An archive showing one must not be rebuilt.
#pragma once

#include <optional>
#include <string>

namespace tarvex {

class ZipReader;
struct EntryHeader;

// The 24-byte footer of an APK Signing Block ends right where the central
// directory starts: its last 16 bytes are "APK Sig Block 42".
bool HasApkSigningBlock(const ZipReader& reader);

// The stored entries' data are aligned for memory mapping, as zipalign
// leaves them: an alignment record (0xD935) in a local header, or the data
// of every stored entry on a 4-byte boundary with zero padding in a local
// extra field (or too many of them on one to be chance).
bool IsAlignedForMapping(const ZipReader& reader);

// The extra field of the entry's local header.
std::optional<std::string> LocalExtraField(const ZipReader& reader, const EntryHeader& entry);

} // namespace tarvex
