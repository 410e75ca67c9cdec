/*
 * Gives gzip files and PNGs one interface, each method dispatching on kind. It offers the stream
 * count, each stream's decoded content and raw Deflate, a log name, and rebuilding with
 * replacement streams. Reading and measuring map each container's problem codes onto
 * StreamProblem. Sizes from a measure let a later read reserve room for each content at once.
 * RebuiltMatches reads a rebuilt file back and compares it with the original.
 * ReduceStreamContainer offers a PNG in a smaller pixel format, already read back.
 */
#include "streams/stream_container.h"

#include "png/png_pixels.h"
#include "png/png_reduce.h"
#include "png/png_refilter.h"

#include <algorithm>
#include <utility>

namespace tarvex {

// Only the container named by kind is consulted.
std::size_t StreamContainer::Count() const {
    return kind == StreamContainerKind::Gzip ? gzip.members.size() : png.streams.size();
}

std::string_view StreamContainer::Content(std::size_t i) const {
    return kind == StreamContainerKind::Gzip ? gzip.members[i].content : png.streams[i].content;
}

// A gzip member's Deflate is sliced from the file bytes by its recorded start and end. So bytes
// must be the buffer the file was read from; a PNG stream holds its own raw view.
std::string_view StreamContainer::Original(std::string_view bytes, std::size_t i) const {
    if (kind == StreamContainerKind::Png)
        return png.streams[i].raw;
    const GzipMember& member = gzip.members[i];
    return bytes.substr(member.streamStart, member.streamEnd - member.streamStart);
}

// Gzip members are numbered from 1.
std::string StreamContainer::Name(std::size_t i) const {
    if (kind == StreamContainerKind::Gzip)
        return "gzip #" + std::to_string(i + 1);
    if (!png.streams[i].frameData)
        return "IDAT";
    // Counts frame-data streams before i. With IDAT, fdAT, fdAT, stream 2 finds one before it and
    // becomes "fdAT #2".
    std::size_t frame = 0;
    for (std::size_t s = 0; s < i; ++s)
        frame += png.streams[s].frameData ? 1 : 0;
    return "fdAT #" + std::to_string(frame + 1);
}

std::string StreamContainer::Rebuild(std::string_view bytes,
                                     const std::vector<std::string>& streams,
                                     const std::vector<std::string>& contents) const {
    if (kind == StreamContainerKind::Gzip)
        return RebuildGzip(bytes, gzip, streams);
    // An empty contents list keeps every stream's decoded rows. Otherwise the PNG is rebuilt from
    // WithContents, so the header and rows match the refiltered content.
    return contents.empty() ? RebuildPng(bytes, png, streams)
                            : RebuildPng(bytes, WithContents(png, contents), streams);
}

StreamProblem ProblemOf(GzipProblem problem) {
    switch (problem) {
    case GzipProblem::None:
        return StreamProblem::None;
    case GzipProblem::NotGzip:
        return StreamProblem::NotGzip;
    case GzipProblem::Unsupported:
        return StreamProblem::GzipUnsupported;
    case GzipProblem::Bgzf:
        return StreamProblem::Bgzf;
    case GzipProblem::Truncated:
        return StreamProblem::GzipTruncated;
    case GzipProblem::Damaged:
        return StreamProblem::GzipDamaged;
    case GzipProblem::TrailingData:
        return StreamProblem::GzipTrailingData;
    case GzipProblem::TooLarge:
        return StreamProblem::TooLarge;
    }
    // A value outside the enum is treated as a damaged file.
    return StreamProblem::GzipDamaged;
}

StreamProblem ProblemOf(PngProblem problem) {
    switch (problem) {
    case PngProblem::None:
        return StreamProblem::None;
    case PngProblem::NotPng:
        return StreamProblem::NotPng;
    case PngProblem::Truncated:
        return StreamProblem::PngTruncated;
    case PngProblem::BadCrc:
        return StreamProblem::PngBadCrc;
    case PngProblem::AfterIend:
        return StreamProblem::PngAfterIend;
    case PngProblem::BadStream:
        return StreamProblem::PngBadStream;
    case PngProblem::TooLarge:
        return StreamProblem::TooLarge;
    }
    // A value outside the enum is treated as a bad stream.
    return StreamProblem::PngBadStream;
}

StreamProblem ReadStreamContainer(std::string_view bytes, std::uint64_t maxContent,
                                  StreamContainer& file, const std::vector<std::uint64_t>& sizes) {
    if (file.kind == StreamContainerKind::Gzip)
        return ProblemOf(ReadGzip(bytes, maxContent, file.gzip, sizes));
    return ProblemOf(ReadPng(bytes, maxContent, file.png, sizes));
}

StreamProblem MeasureStreamContainer(std::string_view bytes, StreamContainerKind kind,
                                     std::uint64_t maxContent, std::vector<std::uint64_t>& sizes) {
    if (kind == StreamContainerKind::Gzip)
        return ProblemOf(MeasureGzip(bytes, maxContent, sizes));
    return ProblemOf(MeasurePng(bytes, maxContent, sizes));
}

// Example: a 10 MB file with 40 MB of content gives 2·10 + 3·40 = 140 MB.
std::uint64_t StreamWorkBytes(std::uint64_t fileSize, std::uint64_t content) {
    // The candidates of one stream at a time: libdeflate's output buffer is
    // as large as its input, the others' streams smaller than that.
    constexpr std::uint64_t ContentCopies = 3;
    constexpr std::uint64_t FileCopies = 2;
    return FileCopies * fileSize + ContentCopies * content;
}

bool RebuiltMatches(std::string_view bytes, const StreamContainer& file, std::string_view rebuilt,
                    std::uint64_t maxContent, bool pixelFormatMayChange) {
    // A fresh container, so the check rests only on what the rebuilt bytes read as.
    StreamContainer again;
    again.kind = file.kind;
    // The same contents, made room for as the first read found them.
    std::vector<std::uint64_t> sizes;
    for (std::size_t i = 0; i < file.Count(); ++i)
        sizes.push_back(file.Content(i).size());
    if (ReadStreamContainer(rebuilt, maxContent, again, sizes) != StreamProblem::None)
        return false;
    if (file.kind == StreamContainerKind::Gzip)
        return SameGzipButStreams(bytes, file.gzip, rebuilt, again.gzip);
    // A PNG passes in one of two ways. Either every chunk is the same but the image data, or, when
    // reductions are allowed, the pixel format is rewritten consistently. Either way, every
    // frame's decoded pixels must match.
    return (SamePngButImageData(bytes, file.png, rebuilt, again.png) ||
            (pixelFormatMayChange && SamePngButPixelFormat(bytes, file.png, rebuilt, again.png))) &&
           SamePngPixels(bytes, file.png, rebuilt, again.png);
}

std::string ReduceStreamContainer(const PngOptions& png, std::string_view bytes,
                                  const StreamContainer& file, std::uint64_t maxContent,
                                  std::string& reducedBytes, StreamContainer& reduced) {
    // A gzip file yields an empty label, which callers can tell apart from NONE.
    if (file.kind != StreamContainerKind::Png)
        return {};
    if (!png.reduce)
        return std::string(NoReductionLabel);
    std::optional<PngReduced> smaller = ReducePng(bytes, file.png);
    // Reductions off, no smaller form, or undecodable pixels all give NONE.
    if (!smaller)
        return std::string(NoReductionLabel);
    StreamContainer again;
    again.kind = StreamContainerKind::Png;
    // Its own check comes at the end, with the file made of it.
    if (ReadStreamContainer(smaller->bytes, maxContent, again) != StreamProblem::None)
        return std::string(NoReductionLabel);
    // The outputs are written only here, so on every NONE path reducedBytes and reduced keep
    // whatever they held.
    reducedBytes = std::move(smaller->bytes);
    reduced = std::move(again);
    return smaller->label;
}

} // namespace tarvex
