/*
 * Tells an entry's deep kind from its leading bytes and gives each kind's short name for output.
 */
#include "deep/deep_kind.h"

#include "gzip/gzip_file.h"
#include "jpeg/jpeg_file.h"
#include "png/png_file.h"

namespace tarvex {

// Checks the kinds in a fixed order and the first match wins; anything unmatched is None.
DeepKind DeepKindOf(std::string_view content) {
    if (content.starts_with(std::string_view("PK\x03\x04", 4)))
        return DeepKind::Zip;
    if (LooksLikeGzip(content))
        return DeepKind::Gzip;
    if (LooksLikePng(content))
        return DeepKind::Png;
    if (LooksLikeJpeg(content))
        return DeepKind::Jpeg;
    return DeepKind::None;
}

std::string_view DeepKindName(DeepKind kind) {
    switch (kind) {
    case DeepKind::Zip:
        return "ZIP";
    case DeepKind::Gzip:
        return "GZ";
    case DeepKind::Png:
        return "PNG";
    case DeepKind::Jpeg:
        return "JPEG";
    case DeepKind::None:
        break;
    }
    // None, or any value outside the listed cases, gets the empty name.
    return "";
}

} // namespace tarvex
