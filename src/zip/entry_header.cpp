/*
 * Implements EntryHeader's name and Unix-mode queries and the two helpers that build a re-packed
 * entry's header and extra field.
 */
#include "zip/entry_header.h"

#include "zip/byte_order.h"

#include <sys/stat.h>

namespace tarvex {

std::string EntryHeader::NameText() const {
    std::string text = name;
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

bool EntryHeader::IsDirectory() const {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The Unix mode sits in the high 16 bits of the external attributes; IsSymbolicLink tests only the
// file-type part of it.
std::uint32_t EntryHeader::UnixMode() const {
    return externalAttributes >> 16;
}

bool EntryHeader::IsSymbolicLink() const {
    return (UnixMode() & S_IFMT) == S_IFLNK;
}

EntryHeader RepackedHeader(const EntryHeader& original, const EntryHeader& data) {
    EntryHeader header = original;
    header.method = data.method;
    header.versionNeeded = data.versionNeeded;
    header.crc32 = data.crc32;
    header.compressedSize = data.compressedSize;
    header.uncompressedSize = data.uncompressedSize;
    // The original's compression bits and data-descriptor bit are cleared before the data's
    // compression bits go in: original flags 0x0808 with data flags 0x0002 give 0x0802.
    header.flags =
        static_cast<std::uint16_t>((original.flags & ~(FlagCompressionBits | FlagDataDescriptor)) |
                                   (data.flags & FlagCompressionBits));
    return header;
}

std::string KeptExtraRecords(std::string_view extra, bool all) {
    std::string kept;
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
    std::size_t at = 0;
    // Each record is a 2-byte id and a 2-byte length followed by that many bytes; fewer than 4
    // bytes left, or a length running past the end, ends the scan and drops the rest.
    while (extra.size() - at >= 4) {
        const std::uint16_t id = Load16(bytes + at);
        const std::size_t length = Load16(bytes + at + 2);
        if (extra.size() - at - 4 < length)
            break;
        const bool keep = id != Zip64ExtraId && (all || id == UnicodePathExtraId);
        if (keep)
            kept.append(extra.substr(at, 4 + length));
        at += 4 + length;
    }
    return kept;
}

} // namespace tarvex
