// A gzip file or a PNG as a list of Deflate streams: read by its container,
// made again with other streams and read back to be compared. Below the
// roads that work on such files: a whole gzip or PNG file (worker/), an
// entry holding one (deep/).
#pragma once

#include "gzip/gzip_file.h"
#include "png/png_file.h"
#include "png/png_options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

enum class StreamContainerKind { Gzip, Png };

// Why a file stays as it is: it does not read as its kind, or it reads but
// must not change (BGZF).
enum class StreamProblem {
    None,
    NotGzip,
    GzipUnsupported,
    Bgzf,
    GzipTruncated,
    GzipDamaged,
    GzipTrailingData,
    NotPng,
    PngTruncated,
    PngBadCrc,
    PngAfterIend,
    PngBadStream,
    TooLarge, // more content than the bound
};

// A file's Deflate streams as its container lists them, and how the file
// is made again with other streams.
struct StreamContainer {
    StreamContainerKind kind = StreamContainerKind::Gzip;
    GzipFile gzip;
    PngFile png;

    std::size_t Count() const;
    // What stream i decodes to.
    std::string_view Content(std::size_t i) const;
    // Stream i as `bytes` (the file read) holds it: raw Deflate.
    std::string_view Original(std::string_view bytes, std::size_t i) const;
    // How the log names stream i: "gzip #2", "IDAT", "fdAT #1".
    std::string Name(std::size_t i) const;
    // `contents[i]`, where given and not empty, is what stream i now decodes
    // to (a PNG's rows filtered anew).
    std::string Rebuild(std::string_view bytes, const std::vector<std::string>& streams,
                        const std::vector<std::string>& contents = {}) const;
};

StreamProblem ProblemOf(GzipProblem problem);
StreamProblem ProblemOf(PngProblem problem);

// Reads `bytes` as a file of `file.kind`, holding at most `maxContent` of
// content; None when it reads.
// `sizes` (from MeasureStreamContainer) makes room for each content at once.
StreamProblem ReadStreamContainer(std::string_view bytes, std::uint64_t maxContent,
                                  StreamContainer& file,
                                  const std::vector<std::uint64_t>& sizes = {});

// The content size of each stream of `bytes`, a file of `kind`, counted by
// decoding into a small window: what reading it will hold, known before.
StreamProblem MeasureStreamContainer(std::string_view bytes, StreamContainerKind kind,
                                     std::uint64_t maxContent, std::vector<std::uint64_t>& sizes);

// The memory working on a file of `fileSize` bytes whose streams hold
// `content` bytes takes at most: the file, its rebuilt form, the content
// twice (held, and read back from the rebuilt file) and the candidates.
std::uint64_t StreamWorkBytes(std::uint64_t fileSize, std::uint64_t content);

// True when `rebuilt` reads as `bytes` (read as `file`) was read and holds
// the same with other streams only: every other byte and every content the
// same; for a PNG every chunk outside the image data the same and every
// frame the same pixels by libpng (the rows may be filtered anew).
// `pixelFormatMayChange`: a PNG's pixel format may be reduced, its chunks
// written anew to say the same (SamePngButPixelFormat).
bool RebuiltMatches(std::string_view bytes, const StreamContainer& file, std::string_view rebuilt,
                    std::uint64_t maxContent, bool pixelFormatMayChange = false);

// A PNG in a smaller pixel format when `png` asks for reductions and one
// is smaller (read into `reduced` and its bytes into `reducedBytes`), with
// the reduction's label; "NONE" and nothing changed otherwise, and for a
// gzip file "".
std::string ReduceStreamContainer(const PngOptions& png, std::string_view bytes,
                                  const StreamContainer& file, std::uint64_t maxContent,
                                  std::string& reducedBytes, StreamContainer& reduced);

} // namespace tarvex
