/*
 * Computes MD5, SHA-1, SHA-256 and SHA-512 of one content in a single pass. Add gathers bytes in
 * the 128-byte pending_ buffer and feeds each full 128-byte block to all four compression
 * functions, giving the 64-byte ones two halves. Finish feeds any whole 64-byte half still pending
 * to the three 64-byte digests. It then pads what remains separately for each block size and
 * length field. Digest writes each state out in its byte order, and the hex and base64 functions
 * turn those raw bytes into text.
 */
#include "deep/content_digests.h"

#include <cstring>
#include <vector>

namespace tarvex {

namespace {

// Left rotation. Every call here passes n between 1 and 31, so neither shift reaches the word's
// width.
constexpr std::uint32_t Rotl32(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}
constexpr std::uint32_t Rotr32(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}
constexpr std::uint64_t Rotr64(std::uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

// Reads four bytes with p[0] lowest: bytes 01 02 03 04 give 0x04030201.
std::uint32_t LoadLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// Reads four bytes with p[0] highest: bytes 01 02 03 04 give 0x01020304.
std::uint32_t LoadBe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}
// Joins two big-endian halves, with the first four bytes on top.
std::uint64_t LoadBe64(const unsigned char* p) {
    return static_cast<std::uint64_t>(LoadBe32(p)) << 32 | LoadBe32(p + 4);
}

// Runs one 64-byte block through the four-word state. The block is read as 16 little-endian words,
// mixed in over 64 steps in four rounds of 16, and the result is added into state.
void Md5Block(std::array<std::uint32_t, 4>& state, const unsigned char* block) {
    static constexpr std::uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    // Gives the rotate amount for each step; each round of 16 repeats one group of four.
    static constexpr int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = LoadLe32(block + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // In one step only b gets a new value, built from a, the round function f, the step's constant
    // and message word g. The others shift one place (a takes d, d takes c, c takes b), so the
    // four words trade roles every step.
    const auto step = [&](std::uint32_t f, int i, int g) {
        const std::uint32_t next = d;
        d = c;
        c = b;
        b = b + Rotl32(a + f + K[i] + m[g], S[i]);
        a = next;
    };
    for (int i = 0; i < 16; ++i)
        step((b & c) | (~b & d), i, i);
    // The second round picks message words by (5i+1) mod 16: step 16 uses word 1 and step 17 uses
    // word 6.
    for (int i = 16; i < 32; ++i)
        step((d & b) | (~d & c), i, (5 * i + 1) & 15);
    // The third round picks words by (3i+5) mod 16, so step 32 uses word 5.
    for (int i = 32; i < 48; ++i)
        step(b ^ c ^ d, i, (3 * i + 5) & 15);
    // The fourth round picks words by 7i mod 16, so step 48 uses word 0 and step 49 uses word 7.
    for (int i = 48; i < 64; ++i)
        step(c ^ (b | ~d), i, (7 * i) & 15);
    // Adding the block's result to the old state, rather than replacing it, chains each block to
    // every block before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Compresses one 64-byte block into the five-word state. Its 16 big-endian words are expanded to
// 80, then mixed in over 80 steps in four rounds of 20, each round with its own function and
// constant.
void Sha1Block(std::array<std::uint32_t, 5>& state, const unsigned char* block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBe32(block + 4 * i);
    // Each further word is the XOR of the words 3, 8, 14 and 16 places back, rotated left by 1.
    for (int i = 16; i < 80; ++i)
        w[i] = Rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    const auto step = [&](std::uint32_t f, std::uint32_t k, int i) {
        // t is taken from the old a and e before the shift, because both are overwritten next.
        const std::uint32_t t = Rotl32(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl32(b, 30);
        b = a;
        a = t;
    };
    for (int i = 0; i < 20; ++i)
        step((b & c) | (~b & d), 0x5a827999, i);
    for (int i = 20; i < 40; ++i)
        step(b ^ c ^ d, 0x6ed9eba1, i);
    // Uses the majority function: a bit is set when at least two of b, c and d have it.
    for (int i = 40; i < 60; ++i)
        step((b & c) | (b & d) | (c & d), 0x8f1bbcdc, i);
    for (int i = 60; i < 80; ++i)
        step(b ^ c ^ d, 0xca62c1d6, i);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// Compresses one 64-byte block into the eight-word state. Its 16 big-endian words are expanded to
// 64, then mixed in over 64 steps.
void Sha256Block(std::array<std::uint32_t, 8>& state, const unsigned char* block) {
    static constexpr std::uint32_t K[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBe32(block + 4 * i);
    // Each new word adds the words 16 and 7 back to rotate-and-shift mixes of the words 15 and 2
    // back; all sums wrap mod 2^32.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr32(w[i - 15], 7) ^ Rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr32(w[i - 2], 17) ^ Rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Each step builds t1 from e, f, g, h and t2 from a, b, c. It then shifts the eight words down
    // one place, with e and a taking the two new values.
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 =
            h + (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        const std::uint32_t t2 =
            (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// Has the same shape on 64-bit words: 128-byte blocks, 16 words expanded to 80, 80 steps and other
// rotate amounts.
void Sha512Block(std::array<std::uint64_t, 8>& state, const unsigned char* block) {
    static constexpr std::uint64_t K[80] = {
        0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
        0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
        0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
        0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
        0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
        0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
        0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
        0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
        0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
        0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
        0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
        0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
        0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
        0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
        0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
        0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
        0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
        0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
        0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
        0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};
    std::uint64_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBe64(block + 8 * i);
    for (int i = 16; i < 80; ++i) {
        const std::uint64_t s0 = Rotr64(w[i - 15], 1) ^ Rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
        const std::uint64_t s1 = Rotr64(w[i - 2], 19) ^ Rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 80; ++i) {
        const std::uint64_t t1 = h + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) +
                                 ((e & f) ^ (~e & g)) + K[i] + w[i];
        const std::uint64_t t2 =
            (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// The padded end of a content of `total` bytes whose last `tail` bytes are
// given: 0x80, zeros, the length in bits in `lengthBytes` bytes, to a whole
// number of `blockSize` blocks.
std::vector<unsigned char> Padded(const unsigned char* tail, std::size_t tailSize,
                                  std::uint64_t total, std::size_t blockSize,
                                  std::size_t lengthBytes, bool littleEndian) {
    // Starts from the tail not yet hashed; the 0x80 marker byte always follows it.
    std::vector<unsigned char> out(tail, tail + tailSize);
    out.push_back(0x80);
    // Pads with zeros until exactly lengthBytes remain in the last block. A 5-byte tail with
    // 64-byte blocks is 6 bytes after the marker and is padded to 56, then 8 length bytes make 64.
    // A 60-byte tail passes 56 and runs on to 120, giving two blocks.
    while (out.size() % blockSize != blockSize - lengthBytes)
        out.push_back(0);
    const std::uint64_t bits = total * 8;
    for (std::size_t i = 0; i < lengthBytes; ++i) {
        // Little-endian writes the lowest byte of the length first; big-endian writes the highest
        // first.
        const std::size_t shift = littleEndian ? i : lengthBytes - 1 - i;
        // bits is only 64 bits wide, so in a 16-byte length field the bytes with shift 8 to 15 are
        // zero; big-endian writes those first.
        out.push_back(shift < 8 ? static_cast<unsigned char>(bits >> (8 * shift)) : 0);
    }
    return out;
}

// Appends each word's bytes, lowest first when littleEndian and highest first otherwise. The bytes
// per word, 4 or 8, come from the array's element type.
template <class Words> void PutWords(std::string& out, const Words& words, bool littleEndian) {
    constexpr std::size_t size = sizeof(typename Words::value_type);
    for (const auto word : words)
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t shift = littleEndian ? i : size - 1 - i;
            out.push_back(static_cast<char>(word >> (8 * shift)));
        }
}

} // namespace

// Sets each digest's starting state; MD5 and SHA-1 share their first four words.
ContentDigests::ContentDigests() {
    md5_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    sha1_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    sha256_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    sha512_ = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
               0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
}

// Feeds one 64-byte block to the three digests that use that size.
void ContentDigests::Blocks64(const unsigned char* block) {
    Md5Block(md5_, block);
    Sha1Block(sha1_, block);
    Sha256Block(sha256_, block);
}

// A 128-byte block is two 64-byte blocks for MD5, SHA-1 and SHA-256 but one block for SHA-512, so
// every digest sees the same bytes in the same order.
void ContentDigests::Block128(const unsigned char* block) {
    Blocks64(block);
    Blocks64(block + 64);
    Sha512Block(sha512_, block);
}

// Gathers bytes in pending_ and hashes only full 128-byte blocks. The rest, at most 127 bytes,
// waits for the next Add or for Finish.
void ContentDigests::Add(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    // Counts every byte given, whether hashed or pending, for the length written in the padding.
    total_ += size;
    // Tops up a partly filled buffer first: with 100 bytes pending and 50 given, 28 complete the
    // block and are hashed, and the other 22 go on below.
    if (pendingSize_ > 0) {
        const std::size_t piece = std::min(size, pending_.size() - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, data, piece);
        pendingSize_ += piece;
        data += piece;
        size -= piece;
        // Still short of a block, so all of the input went into the buffer.
        if (pendingSize_ < pending_.size())
            return;
        Block128(pending_.data());
        pendingSize_ = 0;
    }
    // Hashes whole blocks straight from the input, without copying them.
    for (; size >= 128; data += 128, size -= 128)
        Block128(data);
    // Reached only with the buffer empty, so the rest, under 128 bytes, goes to its start.
    std::memcpy(pending_.data(), data, size);
    pendingSize_ = size;
}

// Repeated calls do nothing, so the padding is added only once.
void ContentDigests::Finish() {
    if (finished_)
        return;
    finished_ = true;
    // MD5, SHA-1 and SHA-256: a whole 64-byte block may still be pending.
    std::size_t first = 0;
    // With 64 or more bytes pending, the first 64 make a whole block for the 64-byte digests, and
    // only the rest is padded for them.
    if (pendingSize_ >= 64) {
        Blocks64(pending_.data());
        first = 64;
    }
    // MD5 writes the bit length little-endian and the SHA digests write it big-endian, so two
    // padded ends are built.
    const auto md5End = Padded(pending_.data() + first, pendingSize_ - first, total_, 64, 8, true);
    const auto shaEnd = Padded(pending_.data() + first, pendingSize_ - first, total_, 64, 8, false);
    // Both ends come from the same tail, block size and length field, so they are the same length
    // and one loop walks both.
    for (std::size_t at = 0; at < md5End.size(); at += 64) {
        Md5Block(md5_, md5End.data() + at);
        Sha1Block(sha1_, shaEnd.data() + at);
        Sha256Block(sha256_, shaEnd.data() + at);
    }
    // SHA-512 pads all pending bytes, up to 127, with a 16-byte length. A 120-byte tail becomes
    // 121 with the marker and 256 after padding, which is two blocks.
    const auto sha512End = Padded(pending_.data(), pendingSize_, total_, 128, 16, false);
    for (std::size_t at = 0; at < sha512End.size(); at += 128)
        Sha512Block(sha512_, sha512End.data() + at);
}

// Writes the chosen state out as bytes, MD5's words little-endian and the others big-endian,
// giving 16, 20, 32 or 64 bytes.
std::string ContentDigests::Digest(DigestAlgorithm algorithm) const {
    std::string out;
    switch (algorithm) {
    case DigestAlgorithm::Md5:
        PutWords(out, md5_, true);
        break;
    case DigestAlgorithm::Sha1:
        PutWords(out, sha1_, false);
        break;
    case DigestAlgorithm::Sha256:
        PutWords(out, sha256_, false);
        break;
    case DigestAlgorithm::Sha512:
        PutWords(out, sha512_, false);
        break;
    }
    return out;
}

// Writes two characters per byte, high half first: byte 0x3c gives "3c".
std::string LowerHex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(Digits[byte >> 4]);
        out.push_back(Digits[byte & 15]);
    }
    return out;
}

// Raises the letters a to f of the lower-case form; digits stay as they are.
std::string UpperHex(std::string_view bytes) {
    std::string out = LowerHex(bytes);
    for (char& c : out)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Produces base64 without padding: bits gathers the input, and whenever six or more bits wait, the
// top six of them become a character. For the single byte 0xff, count is 8, so one character takes
// the top six bits and 2 bits are left; a last character takes those 2 bits, giving two characters
// in all.
std::string Base64(std::string_view bytes, bool url) {
    const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : bytes) {
        // Older bits shift out of the top of the 32-bit word; only the lowest count bits, at most
        // 13, are ever read.
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.push_back(alphabet[(bits >> count) & 63]);
        }
    }
    // The 2 or 4 leftover bits fill the high end of one last six-bit group, with zeros below them.
    if (count > 0)
        out.push_back(alphabet[(bits << (6 - count)) & 63]);
    return out;
}

} // namespace tarvex
