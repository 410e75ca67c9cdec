// The PNG container: a signature and a row of chunks, each length, type,
// data and CRC-32. The image data is one zlib stream split over the run of
// IDAT chunks; an animated PNG holds one more stream for each frame, split
// over a run of fdAT chunks (each of which begins with its sequence
// number). Reading lists those streams and their content; rebuilding writes
// the file with other streams, every other chunk kept byte for byte and in
// place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

struct PngChunk {
    std::size_t offset = 0; // of its length field
    std::uint32_t length = 0;
    std::string type;
};

// One zlib stream: the chunks it is split over and what it decodes to.
struct PngStream {
    std::vector<std::size_t> chunks; // indices into PngFile::chunks, consecutive
    bool frameData = false;          // fdAT: each chunk's data begins with a sequence number
    unsigned char zlibHeader[2] = {0, 0};
    std::string raw;     // the raw Deflate stream inside the zlib wrapping
    std::string content; // what it decodes to
};

struct PngFile {
    std::vector<PngChunk> chunks;
    std::vector<PngStream> streams;
};

// Why a file is left as it is; None when it reads.
enum class PngProblem {
    None,
    NotPng,    // no PNG signature
    Truncated, // a chunk or the file ends early, or there is no IEND
    BadCrc,    // a chunk whose CRC-32 does not match
    AfterIend, // bytes after the IEND chunk
    BadStream, // image data that does not decode, or an Adler-32 that does not match
    TooLarge,  // more content than `maxContent`
};

// True when `bytes` begins with the PNG signature.
bool LooksLikePng(std::string_view bytes);

// `sizes`, when given, are the streams' content sizes as MeasurePng found
// them: room made at once for each.
PngProblem ReadPng(std::string_view bytes, std::uint64_t maxContent, PngFile& file,
                   const std::vector<std::uint64_t>& sizes = {});

// The content size of each stream, measured by decoding it into a small
// window and holding none of it; `maxContent` bounds the sum. The sizes the
// header (and each APNG frame control) states are claims an image data
// stream may exceed; the count is what decoding will hold.
PngProblem MeasurePng(std::string_view bytes, std::uint64_t maxContent,
                      std::vector<std::uint64_t>& sizes);

// The file `original` (read as `file`) with stream i's raw Deflate replaced
// by `raws[i]`. Each stream keeps its chunks: as many as before, each as
// long as before where the new data allows, the last one taking the rest.
std::string RebuildPng(std::string_view original, const PngFile& file,
                       const std::vector<std::string>& raws);

// True when `rebuilt` (read as `rebuiltFile`) is `original` with other
// image data only: the same chunks in the same order, every chunk outside
// the streams byte for byte, the same sequence numbers, the same content.
bool SamePngButStreams(std::string_view original, const PngFile& originalFile,
                       std::string_view rebuilt, const PngFile& rebuiltFile);

// The same but for the streams' content: the rows may be filtered anew
// (what they show is for a pixel comparison to tell).
bool SamePngButImageData(std::string_view original, const PngFile& originalFile,
                         std::string_view rebuilt, const PngFile& rebuiltFile);

// `file` with stream i decoding to `contents[i]` where that is not empty:
// what RebuildPng takes to write other scanlines.
PngFile WithContents(const PngFile& file, const std::vector<std::string>& contents);

} // namespace tarvex
