#include "zip/entry_reader.h"

#include <memory>
#include <vector>
#include <zlib.h>

namespace tarvex {

namespace {

constexpr std::size_t ChunkSize = 1 << 16;

class Inflater {
  public:
    Inflater() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ok_)
            inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool Ok() const { return ok_; }
    z_stream& Stream() { return stream_; }

  private:
    z_stream stream_{};
    bool ok_ = false;
};

bool ReadStored(const ZipReader& reader, const EntryHeader& entry, std::uint64_t offset,
                std::vector<unsigned char>& input, std::uint32_t& crc, const ChunkSink& sink) {
    if (entry.compressedSize != entry.uncompressedSize)
        return false;
    std::uint64_t left = entry.compressedSize;
    while (left > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, ChunkSize));
        if (!reader.ReadAt(input.data(), piece, offset))
            return false;
        crc = static_cast<std::uint32_t>(crc32_z(crc, input.data(), piece));
        if (!sink(input.data(), piece))
            return false;
        offset += piece;
        left -= piece;
    }
    return true;
}

bool ReadDeflated(const ZipReader& reader, const EntryHeader& entry, std::uint64_t offset,
                  std::vector<unsigned char>& input, std::uint32_t& crc, const ChunkSink& sink) {
    Inflater inflater;
    if (!inflater.Ok())
        return false;
    z_stream& stream = inflater.Stream();
    std::vector<unsigned char> output(ChunkSize);
    std::uint64_t inputLeft = entry.compressedSize;
    std::uint64_t outputLeft = entry.uncompressedSize;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            if (inputLeft == 0)
                return false; // the stream wants more than the entry holds
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft, ChunkSize));
            if (!reader.ReadAt(input.data(), piece, offset))
                return false;
            offset += piece;
            inputLeft -= piece;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(piece);
        }
        // Never ask for more than the declared size: a bomb stops here.
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(outputLeft + 1, ChunkSize));
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            return false;
        const std::size_t produced = room - stream.avail_out;
        if (produced > outputLeft)
            return false;
        outputLeft -= produced;
        crc = static_cast<std::uint32_t>(crc32_z(crc, output.data(), produced));
        if (produced > 0 && !sink(output.data(), produced))
            return false;
    }
    return outputLeft == 0 && inputLeft == 0 && stream.avail_in == 0;
}

} // namespace

bool ReadEntryData(const ZipReader& reader, const EntryHeader& entry, const ChunkSink& sink) {
    if ((entry.flags & FlagEncrypted) != 0)
        return false;
    if (entry.method != MethodStored && entry.method != MethodDeflate)
        return false;
    const auto offset = reader.DataOffset(entry);
    if (!offset)
        return false;
    std::vector<unsigned char> input(ChunkSize);
    std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
    const bool read = entry.method == MethodStored
                          ? ReadStored(reader, entry, *offset, input, crc, sink)
                          : ReadDeflated(reader, entry, *offset, input, crc, sink);
    return read && crc == entry.crc32;
}

} // namespace tarvex
