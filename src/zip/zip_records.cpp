/*
 * Serializes the three kinds of ZIP record into byte strings: a local header, a central directory
 * record, and the end records. Each builder writes its fixed fields in order with Put16, Put32 and
 * Put64. It then appends the name, a ZIP64 extra record when one is needed, and the caller's extra
 * bytes and comment. A value too large for its 32-bit or 16-bit field is written as the marker,
 * and its full value goes into a ZIP64 record.
 */
#include "zip/zip_records.h"

#include "zip/byte_order.h"

#include <algorithm>

namespace tarvex {

namespace {

// Version 4.5, raised into versionNeeded with std::max whenever a ZIP64 record is written, so a
// higher version the entry already needs is kept.
constexpr std::uint16_t Zip64Version = 45;

// Any value at or above the marker is written as the marker itself and never truncated. For
// example, a 5 GiB size becomes Zip64Marker32, and the real size must then travel in a ZIP64 extra
// record.
std::uint32_t Field32(std::uint64_t value) {
    return value >= Zip64Marker32 ? static_cast<std::uint32_t>(Zip64Marker32)
                                  : static_cast<std::uint32_t>(value);
}

// Bit 3 (data descriptor) is cleared because every record built here carries the CRC and sizes in
// its own fields.
std::uint16_t WrittenFlags(const EntryHeader& entry) {
    return static_cast<std::uint16_t>(entry.flags & ~FlagDataDescriptor);
}

} // namespace

// Only the two sizes matter here, not the offset. A size of exactly Zip64Marker32 already counts,
// since the marker value cannot stand for a real size.
bool LocalNeedsZip64(const EntryHeader& entry) {
    return entry.compressedSize >= Zip64Marker32 || entry.uncompressedSize >= Zip64Marker32;
}

std::string BuildLocalHeader(const EntryHeader& entry, std::string_view name, bool zip64,
                             std::string_view extra) {
    std::string out;
    // The 20 is the ZIP64 extra record: a 2-byte id, a 2-byte length and two 8-byte sizes.
    out.reserve(LocalHeaderSize + name.size() + 20 + extra.size());
    Put32(out, LocalHeaderSignature);
    Put16(out, zip64 ? std::max(entry.versionNeeded, Zip64Version) : entry.versionNeeded);
    Put16(out, WrittenFlags(entry));
    Put16(out, entry.method);
    Put16(out, entry.modTime);
    Put16(out, entry.modDate);
    Put32(out, entry.crc32);
    // With zip64 set, both sizes become markers even if one would fit, because the local ZIP64
    // record always carries both values.
    Put32(out, zip64 ? static_cast<std::uint32_t>(Zip64Marker32) : Field32(entry.compressedSize));
    Put32(out, zip64 ? static_cast<std::uint32_t>(Zip64Marker32) : Field32(entry.uncompressedSize));
    Put16(out, static_cast<std::uint16_t>(name.size()));
    // The 20 counts the ZIP64 record, which is written before the caller's `extra`.
    Put16(out, static_cast<std::uint16_t>((zip64 ? 20 : 0) + extra.size()));
    out.append(name);
    if (zip64) {
        Put16(out, Zip64ExtraId);
        // Data length 16: uncompressed size, then compressed size, the order the local ZIP64
        // record uses.
        Put16(out, 16);
        Put64(out, entry.uncompressedSize);
        Put64(out, entry.compressedSize);
    }
    out.append(extra);
    return out;
}

std::string BuildCentralRecord(const EntryHeader& entry, std::string_view name,
                               std::uint64_t localOffset, std::string_view keptExtra,
                               std::string_view comment) {
    // Only the overflowing values are added, always in the order uncompressed, compressed, offset.
    // For example, 5 GiB uncompressed, 3 GiB compressed and offset 100 give a single 8-byte value.
    std::string extra;
    if (entry.uncompressedSize >= Zip64Marker32)
        Put64(extra, entry.uncompressedSize);
    if (entry.compressedSize >= Zip64Marker32)
        Put64(extra, entry.compressedSize);
    if (localOffset >= Zip64Marker32)
        Put64(extra, localOffset);
    std::string out;
    out.reserve(CentralHeaderSize + name.size() + 4 + extra.size() + keptExtra.size() +
                comment.size());
    Put32(out, CentralHeaderSignature);
    Put16(out, entry.versionMadeBy);
    // The version rises to Zip64Version only when at least one value went into the ZIP64 record.
    Put16(out, extra.empty() ? entry.versionNeeded : std::max(entry.versionNeeded, Zip64Version));
    Put16(out, WrittenFlags(entry));
    Put16(out, entry.method);
    Put16(out, entry.modTime);
    Put16(out, entry.modDate);
    Put32(out, entry.crc32);
    Put32(out, Field32(entry.compressedSize));
    Put32(out, Field32(entry.uncompressedSize));
    Put16(out, static_cast<std::uint16_t>(name.size()));
    Put16(out,
          static_cast<std::uint16_t>((extra.empty() ? 0 : extra.size() + 4) + keptExtra.size()));
    Put16(out, static_cast<std::uint16_t>(comment.size()));
    Put16(out, 0); // disk number start
    Put16(out, entry.internalAttributes);
    Put32(out, entry.externalAttributes);
    Put32(out, Field32(localOffset));
    out.append(name);
    if (!extra.empty()) {
        Put16(out, Zip64ExtraId);
        Put16(out, static_cast<std::uint16_t>(extra.size()));
        out.append(extra);
    }
    out.append(keptExtra);
    out.append(comment);
    return out;
}

std::string BuildEndRecords(std::uint64_t entryCount, std::uint64_t centralStart,
                            std::uint64_t centralSize, std::string_view comment) {
    std::string out;
    // The entry count is checked against the 16-bit marker and the two positions against the
    // 32-bit one. For example, 70000 entries alone switch to ZIP64.
    const bool zip64 = entryCount >= Zip64Marker16 || centralStart >= Zip64Marker32 ||
                       centralSize >= Zip64Marker32;
    if (zip64) {
        // The ZIP64 end record starts right after the central directory, and this offset is what
        // the locator points at.
        const std::uint64_t recordStart = centralStart + centralSize;
        Put32(out, Zip64EndRecordSignature);
        // The size field excludes the 4-byte signature and the 8-byte size field itself.
        Put64(out, Zip64EndRecordSize - 12);
        // Version made by: host system in the high byte, version in the low byte.
        Put16(out, (HostUnix << 8) | Zip64Version);
        Put16(out, Zip64Version);
        Put32(out, 0); // this disk
        Put32(out, 0); // disk of the central directory
        Put64(out, entryCount);
        Put64(out, entryCount);
        Put64(out, centralSize);
        Put64(out, centralStart);
        // The locator: disk 0 holds the ZIP64 end record at recordStart, out of one disk in total.
        Put32(out, Zip64LocatorSignature);
        Put32(out, 0);
        Put64(out, recordStart);
        Put32(out, 1); // total disks
    }
    // Counts of 65535 or more are written as the marker, so readers take the count from the ZIP64
    // end record.
    const auto count16 =
        static_cast<std::uint16_t>(std::min<std::uint64_t>(entryCount, Zip64Marker16));
    Put32(out, EndRecordSignature);
    // This disk and the central directory's disk are both 0.
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, count16);
    Put16(out, count16);
    Put32(out, Field32(centralSize));
    Put32(out, Field32(centralStart));
    Put16(out, static_cast<std::uint16_t>(comment.size()));
    out.append(comment);
    return out;
}

} // namespace tarvex
