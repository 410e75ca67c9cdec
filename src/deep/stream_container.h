// A gzip file or a PNG as a list of Deflate streams: read by its container,
// each stream's smallest verified form chosen from the built-in engines, the
// file made again with the chosen streams and read back to be compared. The
// road of a whole gzip or PNG file and of an entry holding one.
#pragma once

#include "candidates/stream_candidates.h"
#include "gzip/gzip_file.h"
#include "png/png_file.h"
#include "png/png_options.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

enum class StreamContainerKind { Gzip, Png };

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

// The text (a string-table number) of why a file stays as it is; 0 for None.
int GzipProblemText(GzipProblem problem);
int PngProblemText(PngProblem problem);

// Reads `bytes` as a file of `file.kind`, holding at most `maxContent` of
// content; the text of why it stays as it is, 0 when it reads.
int ReadStreamContainer(std::string_view bytes, std::uint64_t maxContent, StreamContainer& file);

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

// The label of a stream kept as the file holds it.
inline constexpr std::string_view OriginalStreamLabel = "ORG";

struct ChosenStreams {
    std::vector<std::string> streams; // raw Deflate, one for each stream of the file
    std::vector<std::string> labels;  // the engine that made each, "ORG" for the file's own
    // A PNG's: what each stream decodes to, empty where it is the file's own
    // content, and the filter strategy that made it ("KEEP" for the file's).
    std::vector<std::string> contents;
    std::vector<std::string> filters;
};

// Looks at how the engines ended with each stream; false ends the choice.
using StreamWatch = std::function<bool(const StreamCandidates&)>;

// For each stream of `file` the smallest of the engines' candidates that
// both decoders decode to its content, the file's own where none is
// smaller; a PNG's rows are also filtered anew as `png` says and the
// finalists packed. False when `carryOn` ended the work (nothing chosen is
// whole).
bool ChooseSmallestStreams(const StreamCandidateOptions& options, const PngOptions& png,
                           std::string_view bytes, const StreamContainer& file,
                           const StreamWatch& carryOn, ChosenStreams& chosen);

} // namespace tarvex
