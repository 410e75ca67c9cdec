// Little-endian fields of the ZIP format.
#pragma once

#include <cstdint>
#include <string>

namespace tarvex {

// Reads two bytes as little-endian, low byte first: the bytes 0x34, 0x12 give 0x1234. At least two
// bytes must be readable at p.
inline std::uint16_t Load16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Load32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Joins two 32-bit halves, with the half at p as the low one, so eight bytes must be readable.
inline std::uint64_t Load64(const unsigned char* p) {
    return static_cast<std::uint64_t>(Load32(p)) |
           (static_cast<std::uint64_t>(Load32(p + 4)) << 32);
}

// Appends instead of overwriting, so a record is built by calling the Put functions in field order
// on one growing string.
inline void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Writes the low 32 bits first, the same little-endian order Load64 reads back.
inline void Put64(std::string& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

inline constexpr std::uint32_t LocalHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t CentralHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t EndRecordSignature = 0x06054B50;
inline constexpr std::uint32_t Zip64EndRecordSignature = 0x06064B50;
inline constexpr std::uint32_t Zip64LocatorSignature = 0x07064B50;
inline constexpr std::uint16_t Zip64ExtraId = 0x0001;

// Sizes of the fixed part of each record only; names, extra fields and comments follow it and are
// counted separately.
inline constexpr std::size_t LocalHeaderSize = 30;
inline constexpr std::size_t CentralHeaderSize = 46;
inline constexpr std::size_t EndRecordSize = 22;
inline constexpr std::size_t Zip64EndRecordSize = 56;
inline constexpr std::size_t Zip64LocatorSize = 20;
// A 32-bit field holds a value only when it is below this; the value itself
// says "look in the ZIP64 record".
inline constexpr std::uint64_t Zip64Marker32 = 0xFFFFFFFF;
inline constexpr std::uint64_t Zip64Marker16 = 0xFFFF;

} // namespace tarvex
