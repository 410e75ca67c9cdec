#include "deflate/bit_writer.h"

namespace tarvex {

void BitWriter::Put(std::uint32_t value, unsigned count) {
    if (count == 0)
        return;
    if (count < 32)
        value &= (1u << count) - 1;
    pending_ |= std::uint64_t{value} << pendingCount_;
    pendingCount_ += count;
    bits_ += count;
    Flush();
}

void BitWriter::Flush() {
    while (pendingCount_ >= 8) {
        out_.push_back(static_cast<char>(pending_ & 0xff));
        pending_ >>= 8;
        pendingCount_ -= 8;
    }
}

void BitWriter::PutRange(std::string_view source, std::uint64_t start, std::uint64_t count) {
    const std::uint64_t sourceBits = std::uint64_t{source.size()} * 8;
    if (start > sourceBits || count > sourceBits - start)
        return; // callers pass ranges of a parsed stream; never read past it
    // Up to 24 bits at a time, read from the bytes that hold them.
    while (count > 0) {
        const unsigned take = count < 24 ? static_cast<unsigned>(count) : 24;
        const auto byte = static_cast<std::size_t>(start >> 3);
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4 && byte + i < source.size(); ++i)
            value |= std::uint32_t{static_cast<unsigned char>(source[byte + i])} << (8 * i);
        Put(value >> (start & 7), take);
        start += take;
        count -= take;
    }
}

void BitWriter::AlignToByte() {
    Put(0, static_cast<unsigned>((8 - (bits_ & 7)) & 7));
}

void BitWriter::PutBytes(std::string_view bytes) {
    if (pendingCount_ != 0) { // not on a byte boundary: keep the stream intact
        for (char c : bytes)
            Put(static_cast<unsigned char>(c), 8);
        return;
    }
    out_.append(bytes);
    bits_ += std::uint64_t{bytes.size()} * 8;
}

std::string BitWriter::Take() {
    if (pendingCount_ > 0)
        out_.push_back(static_cast<char>(pending_ & 0xff));
    pending_ = 0;
    pendingCount_ = 0;
    bits_ = 0;
    return std::move(out_);
}

} // namespace tarvex
