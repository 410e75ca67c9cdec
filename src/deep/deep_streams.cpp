#include "deep/deep_streams.h"

namespace tarvex {

std::optional<std::string> DeepenGzip(std::string_view, const DeepOptions&) {
    return std::nullopt;
}

std::optional<std::string> DeepenPng(std::string_view, const DeepOptions&) {
    return std::nullopt;
}

bool SameGzipContent(std::string_view, std::string_view, const DeepOptions&) {
    return false;
}

bool SamePngContent(std::string_view, std::string_view, const DeepOptions&) {
    return false;
}

} // namespace tarvex
