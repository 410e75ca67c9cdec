#include "deep/deep_streams.h"

#include "streams/smallest_streams.h"
#include "streams/stream_container.h"

#include <new>

namespace tarvex {

namespace {

// Every stream of `bytes` re-packed; nothing when the file does not read,
// the engines were stopped or ran out of time, or nothing got smaller.
std::optional<std::string> DeepenStreams(StreamContainerKind kind, std::string_view bytes,
                                         const DeepOptions& options, PngNote* note) {
    StreamContainer file;
    file.kind = kind;
    if (ReadStreamContainer(bytes, options.maxContent, file) != StreamProblem::None)
        return std::nullopt;
    // A stream left half done stays as it was: the deep mode waits for
    // nothing and takes only finished work.
    const auto carryOn = [](const StreamCandidates& candidates) {
        return candidates.end == StreamCandidatesEnd::Complete;
    };
    std::string reducedBytes;
    StreamContainer reducedFile;
    const std::string reduction = ReduceStreamContainer(
        options.png, bytes, file, options.maxContent, reducedBytes, reducedFile);
    const bool reduced = !reducedBytes.empty();
    const std::string_view working = reduced ? std::string_view(reducedBytes) : bytes;
    const StreamContainer& workingFile = reduced ? reducedFile : file;
    ChosenStreams chosen;
    if (!ChooseSmallestStreams(options.streams, options.png, working, workingFile, carryOn, chosen))
        return std::nullopt;
    bool changed = reduced;
    for (const std::string& label : chosen.labels)
        changed = changed || label != OriginalStreamLabel;
    if (!changed)
        return std::nullopt;
    std::string rebuilt = workingFile.Rebuild(working, chosen.streams, chosen.contents);
    if (reduced && !RebuiltMatches(bytes, file, rebuilt, options.maxContent, true)) {
        // A reduced file that does not check out gives way to the file's own format.
        DeepOptions unreduced = options;
        unreduced.png.reduce = false;
        return DeepenStreams(kind, bytes, unreduced, note);
    }
    if (rebuilt.size() >= bytes.size() ||
        !RebuiltMatches(bytes, file, rebuilt, options.maxContent, reduced))
        return std::nullopt;
    if (note != nullptr) {
        note->filters = chosen.filters;
        note->reduction = reduction;
    }
    return rebuilt;
}

// Both read as files of `kind` within the bound, and differ only in their streams.
bool SameButStreams(StreamContainerKind kind, std::string_view original, std::string_view changed,
                    const DeepOptions& options) {
    StreamContainer file;
    file.kind = kind;
    return ReadStreamContainer(original, options.maxContent, file) == StreamProblem::None &&
           RebuiltMatches(original, file, changed, options.maxContent, options.png.reduce);
}

} // namespace

std::optional<std::string> DeepenGzip(std::string_view gzip, const DeepOptions& options) {
    try {
        return DeepenStreams(StreamContainerKind::Gzip, gzip, options, nullptr);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::string> DeepenPng(std::string_view png, const DeepOptions& options,
                                     PngNote* note) {
    try {
        return DeepenStreams(StreamContainerKind::Png, png, options, note);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool SameGzipContent(std::string_view original, std::string_view changed,
                     const DeepOptions& options) {
    try {
        return SameButStreams(StreamContainerKind::Gzip, original, changed, options);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool SamePngContent(std::string_view original, std::string_view changed,
                    const DeepOptions& options) {
    try {
        return SameButStreams(StreamContainerKind::Png, original, changed, options);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace tarvex
