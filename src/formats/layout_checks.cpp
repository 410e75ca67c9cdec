#include "formats/layout_checks.h"

#include "zip/byte_order.h"
#include "zip/zip_reader.h"

#include <cstring>

namespace tarvex {

namespace {

constexpr char ApkSigningBlockMagic[] = "APK Sig Block 42"; // 16 bytes and the terminator
constexpr std::uint16_t AlignmentRecordId = 0xD935;

// Whether the extra field holds an alignment record. A record whose size runs
// past the field ends the walk.
bool HoldsAlignmentRecord(const std::string& extra) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    std::size_t position = 0;
    while (position <= extra.size() && extra.size() - position >= 4) {
        if (Load16(bytes + position) == AlignmentRecordId)
            return true;
        position += 4 + std::size_t{Load16(bytes + position + 2)};
    }
    return false;
}

} // namespace

std::optional<std::string> LocalExtraField(const ZipReader& reader, const EntryHeader& entry) {
    return reader.LocalExtra(entry);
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

bool HasAlignmentRecord(const ZipReader& reader) {
    for (const EntryHeader& entry : reader.Entries()) {
        const auto extra = LocalExtraField(reader, entry);
        if (extra && HoldsAlignmentRecord(*extra))
            return true;
    }
    return false;
}

} // namespace tarvex
