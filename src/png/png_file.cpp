/*
 * Parses a PNG into its chunks and zlib streams, and writes it back with new Deflate data.
 * ReadChunks walks and CRC-checks every chunk up to IEND. GroupStreams gathers runs of IDAT or
 * fdAT into streams. DecodeStream joins each run's data, checks the zlib header, inflates within
 * one content budget shared by all streams, and checks the Adler-32. MeasurePng takes the same
 * first steps but only counts each stream's size, which ReadPng can then use to reserve room.
 * RebuildPng copies every other chunk verbatim and re-splits each new stream over its old chunks;
 * the Same… functions compare the result chunk by chunk.
 */
#include "png/png_file.h"

#include "foundation/raw_inflate.h"

#include <algorithm>
#include <zlib.h>

namespace tarvex {

namespace {

constexpr std::string_view Signature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t ChunkFrame = 12; // length, type, CRC
constexpr std::size_t SequenceSize = 4;
// PNG caps a chunk length at 2^31 - 1.
constexpr std::uint32_t MostChunkLength = 0x7fffffffu;

// Big-endian; the caller makes sure four bytes exist at `at`.
std::uint32_t Big32(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return std::uint32_t{static_cast<unsigned char>(bytes[at + i])};
    };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

void AppendBig32(std::string& out, std::uint32_t value) {
    for (const int shift : {24, 16, 8, 0})
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// CRC-32 started from 0, as PNG computes it over a chunk's type and data.
std::uint32_t Crc(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Length, type and data of the chunk at `offset`, without its CRC.
std::string_view TypeAndData(std::string_view bytes, const PngChunk& chunk) {
    // Starts past the 4-byte length field, since the CRC covers only the type and the data.
    return bytes.substr(chunk.offset + 4, 4 + chunk.length);
}

// The part of a stream chunk's data that belongs to the zlib stream.
std::string_view StreamPart(std::string_view bytes, const PngChunk& chunk, bool frameData) {
    const std::size_t skip = frameData ? SequenceSize : 0;
    // Skips length and type (8 bytes) and, for fdAT, the sequence number; GroupStreams has already
    // rejected fdAT chunks shorter than that.
    return bytes.substr(chunk.offset + 8 + skip, chunk.length - skip);
}

PngProblem ReadChunks(std::string_view bytes, PngFile& file) {
    std::size_t at = Signature.size();
    while (true) {
        // `at` never passes the end, so the subtraction cannot wrap; fewer than 12 bytes left
        // means the file ended before IEND.
        if (bytes.size() - at < ChunkFrame)
            return PngProblem::Truncated;
        PngChunk chunk;
        chunk.offset = at;
        chunk.length = Big32(bytes, at);
        chunk.type = std::string(bytes.substr(at + 4, 4));
        // The second test cannot wrap because 12 bytes are known to remain; the data and its CRC
        // must both fit.
        if (chunk.length > MostChunkLength || bytes.size() - at - ChunkFrame < chunk.length)
            return PngProblem::Truncated;
        // A chunk is kept only once its CRC matches.
        if (Crc(TypeAndData(bytes, chunk)) != Big32(bytes, at + 8 + chunk.length))
            return PngProblem::BadCrc;
        at += ChunkFrame + chunk.length;
        const bool end = chunk.type == "IEND";
        file.chunks.push_back(std::move(chunk));
        // Example: a signature plus an empty IEND is 8 + 12 = 20 bytes; `at` ends at 20, equal to
        // the size, so None, and one byte more would give AfterIend.
        if (end)
            return at == bytes.size() ? PngProblem::None : PngProblem::AfterIend;
    }
}

// Groups consecutive IDAT chunks, and consecutive fdAT chunks, into streams.
PngProblem GroupStreams(PngFile& file) {
    for (std::size_t c = 0; c < file.chunks.size(); ++c) {
        const std::string& type = file.chunks[c].type;
        if (type != "IDAT" && type != "fdAT")
            continue;
        const bool frameData = type == "fdAT";
        // Only a direct neighbour of the same type continues a stream, so IDAT runs split by
        // another chunk become two streams, as do IDAT followed by fdAT.
        if (c > 0 && file.chunks[c - 1].type == type) {
            file.streams.back().chunks.push_back(c);
        } else {
            PngStream stream;
            stream.frameData = frameData;
            stream.chunks.push_back(c);
            file.streams.push_back(std::move(stream));
        }
        // The chunk is already in its stream, but this error stops ReadPng and MeasurePng before
        // any StreamPart reads it.
        if (frameData && file.chunks[c].length < SequenceSize)
            return PngProblem::BadStream;
    }
    return PngProblem::None;
}

// The zlib stream split over the stream's chunks, when its header is one
// this reader takes (Deflate, a window of at most 32 KiB, no dictionary).
bool JoinZlib(std::string_view bytes, const PngFile& file, const PngStream& stream,
              std::string& zlib) {
    for (const std::size_t c : stream.chunks)
        zlib.append(StreamPart(bytes, file.chunks[c], stream.frameData));
    if (zlib.size() < 2)
        return false;
    const auto cmf = static_cast<unsigned char>(zlib[0]);
    const auto flg = static_cast<unsigned char>(zlib[1]);
    // Checks the zlib header as RFC 1950 lays it out: method 8 (Deflate), window code at most 7,
    // preset-dictionary bit clear, and the two bytes read as a 16-bit number divisible by 31.
    return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 && (cmf * 256 + flg) % 31 == 0;
}

// Unwraps the zlib stream: header, raw Deflate, Adler-32 and nothing after.
PngProblem DecodeStream(std::string_view bytes, const PngFile& file, std::uint64_t& budget,
                        std::uint64_t expected, PngStream& stream) {
    std::string zlib;
    if (!JoinZlib(bytes, file, stream, zlib))
        return PngProblem::BadStream;
    stream.zlibHeader[0] = static_cast<unsigned char>(zlib[0]);
    stream.zlibHeader[1] = static_cast<unsigned char>(zlib[1]);
    std::size_t end = 0;
    // Inflates from offset 2, past the header; `expected` sizes the content buffer, and `end`
    // returns where the Deflate data stops.
    switch (InflateRawStream(zlib, 2, budget, stream.content, end, expected)) {
    case RawInflateEnd::Done:
        break;
    case RawInflateEnd::TooLarge:
        return PngProblem::TooLarge;
    case RawInflateEnd::Truncated:
    case RawInflateEnd::Damaged:
        return PngProblem::BadStream;
    }
    // Each stream's content is charged to the one budget, so maxContent bounds the sum over all
    // streams.
    budget -= stream.content.size();
    const auto adler = static_cast<std::uint32_t>(
        adler32_z(adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(stream.content.data()),
                  stream.content.size()));
    // Exactly four bytes, the big-endian Adler-32 of the content, must follow the Deflate data.
    if (zlib.size() != end + 4 || Big32(zlib, end) != adler)
        return PngProblem::BadStream;
    // Keeps only the Deflate bytes between the header and the trailer.
    stream.raw = zlib.substr(2, end - 2);
    return PngProblem::None;
}

// The zlib wrapping of a new raw stream: a 32 KiB window (what the
// encoders here may use), the original's level hint, no dictionary.
std::string WrapZlib(const PngStream& stream, const std::string& raw) {
    // CMF 0x78: method 8 with window code 7, a 32 KiB window.
    const unsigned cmf = 0x78;
    // Keeps FLEVEL, the top two bits of the original FLG.
    const unsigned level = stream.zlibHeader[1] & 0xc0u;
    // FCHECK makes CMF·256 + FLG divisible by 31: 0x78·256 = 30720 leaves 30, so level 0 needs 1
    // (FLG 0x01), while level 0x80 gives 30848, remainder 3, needing 28, so FLG 0x9C.
    const unsigned check = (31 - (cmf * 256 + level) % 31) % 31;
    std::string zlib;
    zlib.push_back(static_cast<char>(cmf));
    zlib.push_back(static_cast<char>(level | check));
    zlib.append(raw);
    // The trailer is computed from `content`, so `content` must be what `raw` decodes to;
    // WithContents sets it when the scanlines change.
    AppendBig32(zlib,
                static_cast<std::uint32_t>(adler32_z(
                    adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(stream.content.data()),
                    stream.content.size())));
    return zlib;
}

void AppendChunk(std::string& out, std::string_view type, std::string_view data) {
    AppendBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type);
    out.append(data);
    // The CRC covers the type and the data, from typeAt to the end.
    AppendBig32(out, Crc(std::string_view(out).substr(typeAt)));
}

// Writes the stream's chunks anew around `zlib`, each as long as before
// where the data allows; a later chunk keeps at least one byte while there
// are bytes for it.
void AppendStreamChunks(std::string& out, std::string_view original, const PngFile& file,
                        const PngStream& stream, std::string_view zlib) {
    const std::size_t count = stream.chunks.size();
    for (std::size_t i = 0; i < count; ++i) {
        const PngChunk& chunk = file.chunks[stream.chunks[i]];
        const std::size_t before = StreamPart(original, chunk, stream.frameData).size();
        const std::size_t later = count - 1 - i;
        // Each chunk but the last leaves one byte for every later chunk. Example: 10 bytes over
        // three chunks that held 8 each gives 8, then min(8, 2 - 1) = 1, then 1. With fewer bytes
        // than chunks the early chunks get 0, and the last takes whatever is left, however long.
        const std::size_t take =
            later == 0 ? zlib.size() : std::min(before, zlib.size() - std::min(later, zlib.size()));
        std::string data;
        if (stream.frameData)
            data.append(original.substr(chunk.offset + 8, SequenceSize));
        data.append(zlib.substr(0, take));
        zlib.remove_prefix(take);
        AppendChunk(out, chunk.type, data);
    }
}

} // namespace

bool LooksLikePng(std::string_view bytes) {
    return bytes.substr(0, Signature.size()) == Signature;
}

PngProblem ReadPng(std::string_view bytes, std::uint64_t maxContent, PngFile& file,
                   const std::vector<std::uint64_t>& sizes) {
    // Cleared first, so after a failure `file` holds only what was read up to that point.
    file = {};
    if (!LooksLikePng(bytes))
        return PngProblem::NotPng;
    if (const PngProblem problem = ReadChunks(bytes, file); problem != PngProblem::None)
        return problem;
    if (const PngProblem problem = GroupStreams(file); problem != PngProblem::None)
        return problem;
    std::uint64_t budget = maxContent;
    // A stream with no measured size passes 0 as its expected size.
    for (std::size_t s = 0; s < file.streams.size(); ++s)
        if (const PngProblem problem =
                DecodeStream(bytes, file, budget, s < sizes.size() ? sizes[s] : 0, file.streams[s]);
            problem != PngProblem::None)
            return problem;
    return PngProblem::None;
}

PngProblem MeasurePng(std::string_view bytes, std::uint64_t maxContent,
                      std::vector<std::uint64_t>& sizes) {
    sizes.clear();
    PngFile file;
    if (!LooksLikePng(bytes))
        return PngProblem::NotPng;
    if (const PngProblem problem = ReadChunks(bytes, file); problem != PngProblem::None)
        return problem;
    if (const PngProblem problem = GroupStreams(file); problem != PngProblem::None)
        return problem;
    std::uint64_t budget = maxContent;
    // Works like DecodeStream but counts without keeping content; the Adler-32 and any trailing
    // bytes are left for ReadPng to check.
    for (const PngStream& stream : file.streams) {
        std::string zlib;
        std::uint64_t size = 0;
        std::size_t end = 0;
        if (!JoinZlib(bytes, file, stream, zlib))
            return PngProblem::BadStream;
        switch (CountRawStream(zlib, 2, budget, size, end)) {
        case RawInflateEnd::Done:
            break;
        case RawInflateEnd::TooLarge:
            return PngProblem::TooLarge;
        case RawInflateEnd::Truncated:
        case RawInflateEnd::Damaged:
            return PngProblem::BadStream;
        }
        budget -= size;
        sizes.push_back(size);
    }
    return PngProblem::None;
}

std::string RebuildPng(std::string_view original, const PngFile& file,
                       const std::vector<std::string>& raws) {
    std::string rebuilt(Signature);
    // file.streams.size() marks a chunk that belongs to no stream.
    std::vector<std::size_t> streamOf(file.chunks.size(), file.streams.size());
    for (std::size_t s = 0; s < file.streams.size(); ++s)
        for (const std::size_t c : file.streams[s].chunks)
            streamOf[c] = s;
    for (std::size_t c = 0; c < file.chunks.size(); ++c) {
        const std::size_t s = streamOf[c];
        if (s == file.streams.size()) {
            // Outside any stream: the whole chunk, frame and CRC included, is copied byte for
            // byte.
            rebuilt.append(
                original.substr(file.chunks[c].offset, ChunkFrame + file.chunks[c].length));
        } else if (file.streams[s].chunks.front() == c) {
            AppendStreamChunks(rebuilt, original, file, file.streams[s],
                               WrapZlib(file.streams[s], raws[s]));
        }
    }
    return rebuilt;
}

bool SamePngButStreams(std::string_view original, const PngFile& originalFile,
                       std::string_view rebuilt, const PngFile& rebuiltFile) {
    if (!SamePngButImageData(original, originalFile, rebuilt, rebuiltFile))
        return false;
    // SamePngButImageData has already made the stream counts equal, so indexing rebuiltFile stays
    // in range.
    for (std::size_t s = 0; s < originalFile.streams.size(); ++s)
        if (originalFile.streams[s].content != rebuiltFile.streams[s].content)
            return false;
    return true;
}

PngFile WithContents(const PngFile& file, const std::vector<std::string>& contents) {
    PngFile changed = file;
    for (std::size_t s = 0; s < changed.streams.size() && s < contents.size(); ++s)
        if (!contents[s].empty())
            changed.streams[s].content = contents[s];
    return changed;
}

bool SamePngButImageData(std::string_view original, const PngFile& originalFile,
                         std::string_view rebuilt, const PngFile& rebuiltFile) {
    if (originalFile.chunks.size() != rebuiltFile.chunks.size() ||
        originalFile.streams.size() != rebuiltFile.streams.size())
        return false;
    for (std::size_t c = 0; c < originalFile.chunks.size(); ++c) {
        const PngChunk& before = originalFile.chunks[c];
        const PngChunk& after = rebuiltFile.chunks[c];
        if (before.type != after.type)
            return false;
        // An image data chunk keeps its type and sequence number, any other
        // chunk every byte.
        const bool image = before.type == "IDAT" || before.type == "fdAT";
        // For IDAT only the 4-byte type is compared, for fdAT the type and sequence number;
        // length, data and CRC may differ. Any other chunk is compared whole, frame included.
        const std::size_t from = image ? 4 : 0;
        const std::size_t length = before.type == "fdAT" ? 4 + SequenceSize
                                   : image               ? 4
                                                         : ChunkFrame + before.length;
        if (original.substr(before.offset + from, length) !=
            rebuilt.substr(after.offset + from, length))
            return false;
    }
    // The streams must also span the same chunk indices, so no run is split or joined differently.
    for (std::size_t s = 0; s < originalFile.streams.size(); ++s)
        if (originalFile.streams[s].chunks != rebuiltFile.streams[s].chunks)
            return false;
    return true;
}

} // namespace tarvex
