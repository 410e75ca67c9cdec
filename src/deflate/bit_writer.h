// Builds a Deflate stream bit by bit, least significant bit first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex {

class BitWriter {
  public:
    // The lowest `count` (up to 32) bits of `value`.
    void Put(std::uint32_t value, unsigned count);
    // The bits [start, start + count) of another stream.
    void PutRange(std::string_view source, std::uint64_t start, std::uint64_t count);
    // Zero bits up to the next byte boundary.
    void AlignToByte();
    // Whole bytes; the stream must be on a byte boundary.
    void PutBytes(std::string_view bytes);

    std::uint64_t Bits() const { return bits_; }
    // The stream, its last byte padded with zero bits.
    std::string Take();

  private:
    void Flush();

    std::string out_;
    std::uint64_t bits_ = 0;
    std::uint64_t pending_ = 0; // bits not yet in out_, the oldest lowest
    unsigned pendingCount_ = 0;
};

} // namespace tarvex
