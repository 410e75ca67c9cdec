// The fixed tables of the Deflate format (RFC 1951, 3.2.5 to 3.2.7).
#pragma once

#include <array>
#include <cstdint>

namespace tarvex::deflate {

inline constexpr int LitLenSymbols = 288; // 286 and 287 never occur in a valid stream
inline constexpr int DistSymbols = 32;    // 30 and 31 never occur
inline constexpr int CodeLengthSymbols = 19;
inline constexpr int MaxCodeBits = 15;
inline constexpr int MaxCodeLengthBits = 7;
inline constexpr int EndOfBlock = 256;
inline constexpr int WindowSize = 32768;
inline constexpr int MaxStoredLength = 65535;

inline constexpr std::array<std::uint16_t, 29> LengthBase{
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<std::uint8_t, 29> LengthExtra{
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<std::uint16_t, 30> DistBase{
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<std::uint8_t, 30> DistExtra{0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                        4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                        9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header lists the code length code's lengths.
inline constexpr std::array<std::uint8_t, 19> CodeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

// The fixed code's lengths.
inline constexpr int FixedLitLenLength(int symbol) {
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
inline constexpr int FixedDistLength = 5;

// Index into LengthBase of a match length 3..258.
inline int LengthCode(int length) {
    int code = 28;
    while (LengthBase[static_cast<std::size_t>(code)] > length)
        --code;
    return code;
}

// Index into DistBase of a distance 1..32768.
inline int DistCode(int distance) {
    int code = 29;
    while (DistBase[static_cast<std::size_t>(code)] > distance)
        --code;
    return code;
}

} // namespace tarvex::deflate
