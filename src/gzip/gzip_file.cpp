/*
 * Reads gzip files member by member and writes them back with other Deflate streams. ReadHeader
 * checks a member's header and finds where its stream begins. ReadMember decodes the stream
 * through InflateRawStream and checks the trailer. ReadGzip and MeasureGzip share one loop shape:
 * each takes members one after another, lets only zeros follow the last one, and draws one content
 * budget down across all members. RebuildGzip and SameGzipButStreams rely on the offsets ReadGzip
 * recorded, so they need the same bytes that file was read from.
 */
#include "gzip/gzip_file.h"

#include "foundation/raw_inflate.h"

#include <algorithm>
#include <optional>
#include <zlib.h>

namespace tarvex {

namespace {

// FLG bits of the header's fourth byte; the top three (0xE0) are reserved.
constexpr unsigned char FlagHeaderCrc = 0x02;
constexpr unsigned char FlagExtra = 0x04;
constexpr unsigned char FlagName = 0x08;
constexpr unsigned char FlagComment = 0x10;
constexpr unsigned char FlagsReserved = 0xE0;
constexpr std::size_t FixedHeaderSize = 10;
constexpr std::size_t TrailerSize = 8;

unsigned Byte(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

// Little-endian: bytes 01 02 03 04 give 0x04030201.
std::uint32_t Little32(std::string_view bytes, std::size_t at) {
    return Byte(bytes, at) | Byte(bytes, at + 1) << 8 | Byte(bytes, at + 2) << 16 |
           std::uint32_t{Byte(bytes, at + 3)} << 24;
}

// True when the extra field holds a subfield "BC" (blocked gzip).
bool HoldsBgzfSubfield(std::string_view extra) {
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        // Each subfield is two ID bytes, a two-byte little-endian length, then that many data
        // bytes. A length running past the end stops the loop at the next test.
        const std::size_t length = Byte(extra, at + 2) | Byte(extra, at + 3) << 8;
        if (extra[at] == 'B' && extra[at + 1] == 'C')
            return true;
        at += 4 + length;
    }
    return false;
}

// Skips a zero-terminated field from `at`; nullopt when it runs off the end.
std::optional<std::size_t> SkipZeroTerminated(std::string_view bytes, std::size_t at) {
    const std::size_t zero = bytes.find('\0', at);
    if (zero == std::string_view::npos)
        return std::nullopt;
    return zero + 1;
}

// The end of the member header that starts at `at`.
GzipProblem ReadHeader(std::string_view bytes, std::size_t at, std::size_t& end) {
    // What does not begin like a member is not one, however short it is.
    const std::string_view magic("\x1f\x8b", 2);
    // A shorter remainder is compared only as far as it goes, so a lone trailing 0x1f reports
    // Truncated rather than NotGzip.
    if (bytes.substr(at, 2) != magic.substr(0, std::min<std::size_t>(2, bytes.size() - at)))
        return GzipProblem::NotGzip;
    if (bytes.size() - at < FixedHeaderSize)
        return GzipProblem::Truncated;
    // Byte 2 is the compression method, where 8 means Deflate.
    if (Byte(bytes, at + 2) != 8 || (Byte(bytes, at + 3) & FlagsReserved) != 0)
        return GzipProblem::Unsupported;
    const unsigned flags = Byte(bytes, at + 3);
    std::size_t next = at + FixedHeaderSize;
    if ((flags & FlagExtra) != 0) {
        if (bytes.size() - next < 2)
            return GzipProblem::Truncated;
        // XLEN, little-endian, counts the extra field's bytes after these two.
        const std::size_t length = Byte(bytes, next) | Byte(bytes, next + 1) << 8;
        next += 2;
        if (bytes.size() - next < length)
            return GzipProblem::Truncated;
        if (HoldsBgzfSubfield(bytes.substr(next, length)))
            return GzipProblem::Bgzf;
        next += length;
    }
    // The name precedes the comment, as the gzip layout orders them.
    for (const unsigned field : {FlagName, FlagComment}) {
        if ((flags & field) == 0)
            continue;
        const auto after = SkipZeroTerminated(bytes, next);
        if (!after)
            return GzipProblem::Truncated;
        next = *after;
    }
    if ((flags & FlagHeaderCrc) != 0) {
        if (bytes.size() - next < 2)
            return GzipProblem::Truncated;
        // The low half of the CRC-32 of the header before it: a reader that
        // checks it (gzip does) refuses the file when it is wrong.
        const auto* header = reinterpret_cast<const Bytef*>(bytes.data() + at);
        // Covers every header byte from the member's start up to the CRC16 itself.
        const auto crc = static_cast<std::uint32_t>(crc32_z(0, header, next - at));
        if ((Byte(bytes, next) | Byte(bytes, next + 1) << 8) != (crc & 0xFFFF))
            return GzipProblem::Damaged;
        next += 2;
    }
    end = next;
    return GzipProblem::None;
}

// Only Done maps to None.
GzipProblem ProblemOfEnd(RawInflateEnd end) {
    switch (end) {
    case RawInflateEnd::Done:
        break;
    case RawInflateEnd::Truncated:
        return GzipProblem::Truncated;
    case RawInflateEnd::Damaged:
        return GzipProblem::Damaged;
    case RawInflateEnd::TooLarge:
        return GzipProblem::TooLarge;
    }
    return GzipProblem::None;
}

GzipProblem ReadMember(std::string_view bytes, std::size_t at, std::uint64_t& budget,
                       std::uint64_t expected, GzipMember& member) {
    member.headerStart = at;
    if (const GzipProblem header = ReadHeader(bytes, at, member.streamStart);
        header != GzipProblem::None)
        return header;
    // On success streamEnd is set after the stream. `expected` is the size MeasureGzip found, or 0
    // when none was given.
    if (const GzipProblem problem = ProblemOfEnd(InflateRawStream(
            bytes, member.streamStart, budget, member.content, member.streamEnd, expected));
        problem != GzipProblem::None)
        return problem;
    // The budget is shared, so whatever this member used is no longer available to the members
    // after it.
    budget -= member.content.size();
    if (bytes.size() - member.streamEnd < TrailerSize)
        return GzipProblem::Truncated;
    const auto* data = reinterpret_cast<const Bytef*>(member.content.data());
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, data, member.content.size()));
    // The trailer is the CRC-32 and then the size modulo 2^32. The cast makes content of 2^32+5
    // bytes match a stated size of 5.
    if (Little32(bytes, member.streamEnd) != crc ||
        Little32(bytes, member.streamEnd + 4) != static_cast<std::uint32_t>(member.content.size()))
        return GzipProblem::Damaged;
    return GzipProblem::None;
}

} // namespace

bool LooksLikeGzip(std::string_view bytes) {
    return bytes.size() >= 3 && Byte(bytes, 0) == 0x1f && Byte(bytes, 1) == 0x8b &&
           Byte(bytes, 2) == 8;
}

GzipProblem ReadGzip(std::string_view bytes, std::uint64_t maxContent, GzipFile& file,
                     const std::vector<std::uint64_t>& sizes) {
    // On a problem, `file` keeps the members read before it.
    file = {};
    if (!LooksLikeGzip(bytes))
        return GzipProblem::NotGzip;
    std::uint64_t budget = maxContent;
    std::size_t at = 0;
    do {
        GzipMember member;
        const std::size_t index = file.members.size();
        const std::uint64_t expected = index < sizes.size() ? sizes[index] : 0;
        // NotGzip keeps its meaning only for the first member. Later on, bytes that do not start a
        // member are TrailingData, for example a member followed by "abc".
        if (const GzipProblem problem = ReadMember(bytes, at, budget, expected, member);
            problem != GzipProblem::None)
            return file.members.empty() || problem != GzipProblem::NotGzip
                       ? problem
                       : GzipProblem::TrailingData;
        // Moves past the 8-byte trailer to where the next member or padding may start.
        at = member.streamEnd + TrailerSize;
        file.members.push_back(std::move(member));
        // Zeros after a member are padding, whatever follows them is not.
        const std::size_t nonZero = bytes.find_first_not_of('\0', at);
        if (nonZero == std::string_view::npos)
            break;
        if (nonZero != at)
            return GzipProblem::TrailingData;
    } while (at < bytes.size());
    // Falls on the end of the file when nothing follows the last trailer.
    file.paddingStart = at;
    return GzipProblem::None;
}

GzipProblem MeasureGzip(std::string_view bytes, std::uint64_t maxContent,
                        std::vector<std::uint64_t>& sizes) {
    sizes.clear();
    if (!LooksLikeGzip(bytes))
        return GzipProblem::NotGzip;
    std::uint64_t budget = maxContent;
    std::size_t at = 0;
    do {
        std::size_t streamStart = 0;
        std::size_t streamEnd = 0;
        std::uint64_t size = 0;
        // Same NotGzip mapping as ReadGzip: only the first member may report it.
        if (const GzipProblem header = ReadHeader(bytes, at, streamStart);
            header != GzipProblem::None)
            return sizes.empty() || header != GzipProblem::NotGzip ? header
                                                                   : GzipProblem::TrailingData;
        if (const GzipProblem problem =
                ProblemOfEnd(CountRawStream(bytes, streamStart, budget, size, streamEnd));
            problem != GzipProblem::None)
            return problem;
        // Sizes come from decoding, so the budget falls by what decoding will later hold.
        budget -= size;
        // Only the trailer's presence is checked. Its CRC and size are not compared here.
        if (bytes.size() - streamEnd < TrailerSize)
            return GzipProblem::Truncated;
        sizes.push_back(size);
        at = streamEnd + TrailerSize;
        const std::size_t nonZero = bytes.find_first_not_of('\0', at);
        if (nonZero == std::string_view::npos)
            break;
        if (nonZero != at)
            return GzipProblem::TrailingData;
    } while (at < bytes.size());
    return GzipProblem::None;
}

// `streams` needs one entry per member, indexed alike, and `file` must describe `original`.
std::string RebuildGzip(std::string_view original, const GzipFile& file,
                        const std::vector<std::string>& streams) {
    std::string rebuilt;
    for (std::size_t m = 0; m < file.members.size(); ++m) {
        const GzipMember& member = file.members[m];
        // Header bytes are copied as they were, from the member's start up to its stream.
        rebuilt.append(
            original.substr(member.headerStart, member.streamStart - member.headerStart));
        rebuilt.append(streams[m]);
        // The old trailer stays valid as long as each new stream decodes to the same content.
        rebuilt.append(original.substr(member.streamEnd, TrailerSize));
    }
    // Everything from paddingStart to the end, which is zeros or nothing.
    rebuilt.append(original.substr(file.paddingStart));
    return rebuilt;
}

bool SameGzipButStreams(std::string_view original, const GzipFile& originalFile,
                        std::string_view rebuilt, const GzipFile& rebuiltFile) {
    // Padding is compared as the whole remainder after each file's last trailer.
    if (originalFile.members.size() != rebuiltFile.members.size() ||
        original.substr(originalFile.paddingStart) != rebuilt.substr(rebuiltFile.paddingStart))
        return false;
    for (std::size_t m = 0; m < originalFile.members.size(); ++m) {
        const GzipMember& before = originalFile.members[m];
        const GzipMember& after = rebuiltFile.members[m];
        const auto header = [](std::string_view bytes, const GzipMember& member) {
            return bytes.substr(member.headerStart, member.streamStart - member.headerStart);
        };
        // Comparing content means both files must have been read with ReadGzip, which holds each
        // member's content.
        if (header(original, before) != header(rebuilt, after) ||
            original.substr(before.streamEnd, TrailerSize) !=
                rebuilt.substr(after.streamEnd, TrailerSize) ||
            before.content != after.content)
            return false;
    }
    return true;
}

} // namespace tarvex
