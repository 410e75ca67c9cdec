#include "deep/nested_archive.h"

namespace tarvex {

std::optional<std::string> DeepenArchive(std::string_view, const DeepOptions&) {
    return std::nullopt;
}

bool SameArchiveContent(std::string_view, std::string_view, const DeepOptions&) {
    return false;
}

} // namespace tarvex
