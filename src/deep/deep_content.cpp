/*
 * Picks a deep-mode shrinker by content kind and accepts its result only when it is strictly
 * smaller and passes that kind's sameness check. Content larger than options.maxContent is not
 * tried. Archives are opened only while options.depth is above zero.
 */
#include "deep/deep_content.h"

#include "deep/deep_streams.h"
#include "deep/nested_archive.h"
#include "jpeg/jpeg_file.h"

namespace tarvex {

namespace {

// Picks the shrinker for the kind; None, and a ZIP with no depth left, give nothing.
std::optional<std::string> Deepen(DeepKind kind, std::string_view content,
                                  const DeepOptions& options, PngNote* png) {
    switch (kind) {
    case DeepKind::Zip:
        return options.depth > 0 ? DeepenArchive(content, options) : std::nullopt;
    case DeepKind::Gzip:
        return DeepenGzip(content, options);
    case DeepKind::Png:
        return DeepenPng(content, options, png);
    case DeepKind::Jpeg:
        return OptimiseJpeg(content);
    case DeepKind::None:
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> DeepenContent(DeepKind kind, std::string_view content,
                                         const DeepOptions& options, PngNote* png) {
    // Leaves content that is too large before any work is done.
    if (content.size() > options.maxContent)
        return std::nullopt;
    std::optional<std::string> deeper = Deepen(kind, content, options, png);
    // Whatever built it, it stands for the old content only once it is
    // shown to hold the same.
    if (!deeper || deeper->size() >= content.size() ||
        !SameDeepContent(kind, content, *deeper, options))
        return std::nullopt;
    return deeper;
}

bool SameDeepContent(DeepKind kind, std::string_view original, std::string_view changed,
                     const DeepOptions& options) {
    switch (kind) {
    case DeepKind::Zip:
        // At depth 0 even the check fails, so no archive counts as the same then.
        return options.depth > 0 && SameArchiveContent(original, changed, options);
    case DeepKind::Gzip:
        return SameGzipContent(original, changed, options);
    case DeepKind::Png:
        return SamePngContent(original, changed, options);
    case DeepKind::Jpeg:
        // The JPEG comparison takes no options.
        return SameJpegCoefficients(original, changed);
    case DeepKind::None:
        break;
    }
    return false;
}

} // namespace tarvex
