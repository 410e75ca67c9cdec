// One entry's central-directory record, with ZIP64 values already resolved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

inline constexpr std::uint16_t FlagEncrypted = 0x0001;
// Bits 1 and 2: how hard the data was compressed; they belong to the data.
inline constexpr std::uint16_t FlagCompressionBits = 0x0006;
inline constexpr std::uint16_t FlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t FlagUtf8Name = 0x0800;
inline constexpr std::uint16_t MethodStored = 0;
inline constexpr std::uint16_t MethodDeflate = 8;
inline constexpr std::uint16_t MethodAes = 99; // WinZip AES: the method sits in its extra record
inline constexpr std::uint8_t HostUnix = 3;

struct EntryHeader {
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modTime = 0;
    std::uint16_t modDate = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t diskNumberStart = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    // Where the local header really is in the file: the stored value plus
    // the length of any data prepended to the archive.
    std::uint64_t localHeaderOffset = 0;
    std::string extra;
    std::string name; // the stored bytes, unconverted
    std::string comment;

    // The name as text: stored bytes with every '\' turned into '/'.
    std::string NameText() const;
    bool IsDirectory() const;
    // The Unix file type and permission bits, when the entry carries them.
    std::uint32_t UnixMode() const;
    bool IsSymbolicLink() const;
};

using EntryList = std::vector<EntryHeader>;

// The header a re-packed entry is written with: every field of the
// archive's own entry but those that describe the stored data (method,
// compression bits, CRC-32, sizes, version needed), which come from the
// entry whose data is written. No data descriptor follows.
EntryHeader RepackedHeader(const EntryHeader& original, const EntryHeader& data);

inline constexpr std::uint16_t UnicodePathExtraId = 0x7075;
inline constexpr std::uint16_t UnicodeCommentExtraId = 0x6375;

// The extra records of `extra` that go with the name into a new archive:
// with `all` every record but ZIP64's (written anew where the sizes need it);
// without it, when the comment is dropped as well, only the Unicode Path
// record (a Unicode Comment record would stand for a comment no longer
// there). Bytes too short to be a record are dropped.
std::string KeptExtraRecords(std::string_view extra, bool all);

} // namespace tarvex
