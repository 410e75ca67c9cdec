#include "formats/layout_checks.h"

#include "zip/byte_order.h"
#include "zip/zip_reader.h"

#include <cstring>

namespace tarvex {

namespace {

constexpr char ApkSigningBlockMagic[] = "APK Sig Block 42"; // 16 bytes and the terminator
constexpr std::uint16_t AlignmentRecordId = 0xD935;
constexpr std::uint64_t MappingAlignment = 4;
// Stored entries that all start on a 4-byte boundary by chance: one archive
// in 4^4 = 256.
constexpr std::size_t AlignedByChanceLimit = 4;

struct ExtraTraits {
    bool alignmentRecord = false;
    bool zeroPadding = false; // records of id 0, or a tail too short to be a record
};

ExtraTraits ReadExtraTraits(const std::string& extra) {
    ExtraTraits traits;
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    std::size_t position = 0;
    // A record whose size runs past the field ends the walk.
    while (position <= extra.size() && extra.size() - position >= 4) {
        const std::uint16_t id = Load16(bytes + position);
        const std::uint16_t size = Load16(bytes + position + 2);
        if (id == AlignmentRecordId)
            traits.alignmentRecord = true;
        if (id == 0)
            traits.zeroPadding = true;
        position += 4 + std::size_t{size};
    }
    if (position < extra.size()) // a tail of 1 to 3 bytes
        traits.zeroPadding = true;
    return traits;
}

} // namespace

std::optional<std::string> LocalExtraField(const ZipReader& reader, const EntryHeader& entry) {
    unsigned char header[LocalHeaderSize];
    if (!reader.ReadAt(header, sizeof header, entry.localHeaderOffset) ||
        Load32(header) != LocalHeaderSignature)
        return std::nullopt;
    const std::uint16_t nameLength = Load16(header + 26);
    const std::uint16_t extraLength = Load16(header + 28);
    std::string extra(extraLength, '\0');
    if (extraLength > 0 && !reader.ReadAt(extra.data(), extra.size(),
                                          entry.localHeaderOffset + LocalHeaderSize + nameLength))
        return std::nullopt;
    return extra;
}

bool HasApkSigningBlock(const ZipReader& reader) {
    constexpr std::size_t magicSize = sizeof ApkSigningBlockMagic - 1;
    const std::uint64_t end = reader.CentralStart();
    if (end < magicSize + 8) // the block's size field comes before the magic
        return false;
    char magic[magicSize];
    return reader.ReadAt(magic, magicSize, end - magicSize) &&
           std::memcmp(magic, ApkSigningBlockMagic, magicSize) == 0;
}

bool IsAlignedForMapping(const ZipReader& reader) {
    std::size_t stored = 0;
    bool allAligned = true;
    bool padded = false;
    for (const EntryHeader& entry : reader.Entries()) {
        const auto extra = LocalExtraField(reader, entry);
        if (!extra)
            continue; // a damaged archive: reading it will say so
        const ExtraTraits traits = ReadExtraTraits(*extra);
        if (traits.alignmentRecord)
            return true;
        if (entry.method != MethodStored || entry.compressedSize == 0 || entry.IsDirectory())
            continue;
        const auto dataStart = reader.DataOffset(entry);
        if (!dataStart)
            continue;
        ++stored;
        allAligned = allAligned && *dataStart % MappingAlignment == 0;
        padded = padded || traits.zeroPadding;
    }
    return stored > 0 && allAligned && (padded || stored >= AlignedByChanceLimit);
}

} // namespace tarvex
