#include "deep/stream_container.h"

#include "deflate/stream_check.h"
#include "string_table.h"

#include <utility>

namespace tarvex {

std::size_t StreamContainer::Count() const {
    return kind == StreamContainerKind::Gzip ? gzip.members.size() : png.streams.size();
}

std::string_view StreamContainer::Content(std::size_t i) const {
    return kind == StreamContainerKind::Gzip ? gzip.members[i].content : png.streams[i].content;
}

std::string_view StreamContainer::Original(std::string_view bytes, std::size_t i) const {
    if (kind == StreamContainerKind::Png)
        return png.streams[i].raw;
    const GzipMember& member = gzip.members[i];
    return bytes.substr(member.streamStart, member.streamEnd - member.streamStart);
}

std::string StreamContainer::Name(std::size_t i) const {
    if (kind == StreamContainerKind::Gzip)
        return "gzip #" + std::to_string(i + 1);
    if (!png.streams[i].frameData)
        return "IDAT";
    std::size_t frame = 0;
    for (std::size_t s = 0; s < i; ++s)
        frame += png.streams[s].frameData ? 1 : 0;
    return "fdAT #" + std::to_string(frame + 1);
}

std::string StreamContainer::Rebuild(std::string_view bytes,
                                     const std::vector<std::string>& streams) const {
    return kind == StreamContainerKind::Gzip ? RebuildGzip(bytes, gzip, streams)
                                             : RebuildPng(bytes, png, streams);
}

int GzipProblemText(GzipProblem problem) {
    switch (problem) {
    case GzipProblem::None:
        return 0;
    case GzipProblem::NotGzip:
        return IDS_GZIP_NOT_GZIP;
    case GzipProblem::Unsupported:
        return IDS_GZIP_UNSUPPORTED;
    case GzipProblem::Bgzf:
        return IDS_GZIP_BGZF;
    case GzipProblem::Truncated:
        return IDS_GZIP_TRUNCATED;
    case GzipProblem::Damaged:
        return IDS_GZIP_DAMAGED;
    case GzipProblem::TrailingData:
        return IDS_GZIP_TRAILING;
    case GzipProblem::TooLarge:
        return IDS_CONTENT_TOO_LARGE;
    }
    return IDS_GZIP_DAMAGED;
}

int PngProblemText(PngProblem problem) {
    switch (problem) {
    case PngProblem::None:
        return 0;
    case PngProblem::NotPng:
        return IDS_PNG_NOT_PNG;
    case PngProblem::Truncated:
        return IDS_PNG_TRUNCATED;
    case PngProblem::BadCrc:
        return IDS_PNG_BAD_CRC;
    case PngProblem::AfterIend:
        return IDS_PNG_AFTER_IEND;
    case PngProblem::BadStream:
        return IDS_PNG_BAD_STREAM;
    case PngProblem::TooLarge:
        return IDS_CONTENT_TOO_LARGE;
    }
    return IDS_PNG_BAD_STREAM;
}

int ReadStreamContainer(std::string_view bytes, std::uint64_t maxContent, StreamContainer& file) {
    if (file.kind == StreamContainerKind::Gzip)
        return GzipProblemText(ReadGzip(bytes, maxContent, file.gzip));
    return PngProblemText(ReadPng(bytes, maxContent, file.png));
}

bool RebuiltMatches(std::string_view bytes, const StreamContainer& file, std::string_view rebuilt,
                    std::uint64_t maxContent) {
    StreamContainer again;
    again.kind = file.kind;
    if (ReadStreamContainer(rebuilt, maxContent, again) != 0)
        return false;
    return file.kind == StreamContainerKind::Gzip
               ? SameGzipButStreams(bytes, file.gzip, rebuilt, again.gzip)
               : SamePngButStreams(bytes, file.png, rebuilt, again.png);
}

bool ChooseSmallestStreams(const StreamCandidateOptions& options, std::string_view bytes,
                           const StreamContainer& file, const StreamWatch& carryOn,
                           ChosenStreams& chosen) {
    for (std::size_t i = 0; i < file.Count(); ++i) {
        const std::string_view content = file.Content(i);
        const std::string_view original = file.Original(bytes, i);
        StreamCandidates candidates = MakeStreamCandidates(options, content, original);
        if (!carryOn(candidates))
            return false;
        std::string label(OriginalStreamLabel);
        std::string smallest(original);
        for (StreamCandidate& candidate : candidates.made)
            if (candidate.stream.size() < smallest.size() &&
                InflatesTo(candidate.stream, reinterpret_cast<const unsigned char*>(content.data()),
                           content.size())) {
                label = candidate.label;
                smallest = std::move(candidate.stream);
            }
        chosen.labels.push_back(std::move(label));
        chosen.streams.push_back(std::move(smallest));
    }
    return true;
}

} // namespace tarvex
