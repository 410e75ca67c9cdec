// The digests lists and signatures name files by: MD5, SHA-1, SHA-256 and
// SHA-512 of the content, all four made in one pass over it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex {

enum class DigestAlgorithm { Md5, Sha1, Sha256, Sha512 };

inline constexpr DigestAlgorithm DigestAlgorithms[] = {
    DigestAlgorithm::Md5, DigestAlgorithm::Sha1, DigestAlgorithm::Sha256, DigestAlgorithm::Sha512};

// The four digests of a content given piece by piece.
class ContentDigests {
  public:
    ContentDigests();
    void Add(std::string_view bytes);
    // Ends every digest; Add may not be called after.
    void Finish();
    // The raw digest bytes (16, 20, 32 or 64), once finished.
    std::string Digest(DigestAlgorithm algorithm) const;

  private:
    // MD5 and SHA-1/SHA-256 work on 64-byte blocks, SHA-512 on 128-byte ones.
    void Blocks64(const unsigned char* block);
    void Block128(const unsigned char* block);

    std::array<std::uint32_t, 4> md5_{};
    std::array<std::uint32_t, 5> sha1_{};
    std::array<std::uint32_t, 8> sha256_{};
    std::array<std::uint64_t, 8> sha512_{};
    std::array<unsigned char, 128> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t total_ = 0;
    bool finished_ = false;
};

// The text forms a digest is written in: lower and upper hex, base64 and
// base64url without padding (those with padding begin with them).
std::string LowerHex(std::string_view bytes);
std::string UpperHex(std::string_view bytes);
std::string Base64(std::string_view bytes, bool url);

} // namespace tarvex
