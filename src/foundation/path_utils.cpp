/*
 * Splits, joins and trims path texts by looking only at '/' and '"' characters.
 */
#include "foundation/path_utils.h"

namespace tarvex {

std::string FileNamePart(std::string_view path) {
    const auto cut = path.find_last_of('/');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string DirectoryPart(std::string_view path) {
    const auto cut = path.find_last_of('/');
    // "a/b/c" gives "a/b/", and "/x" gives "/".
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string StripQuotes(std::string_view text) {
    if (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    if (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return std::string(text);
}

std::string StripPathRoot(std::string_view path) {
    const auto first = path.find_first_not_of('/');
    // A path made only of slashes, such as "///", gives the empty text.
    return first == std::string_view::npos ? std::string() : std::string(path.substr(first));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    // An empty folder yields the bare name, not "/name".
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    joined += name;
    return joined;
}

std::string WithTrailingSlash(std::string_view folder) {
    std::string result(folder);
    // An empty folder gives "/".
    if (result.empty() || result.back() != '/')
        result += '/';
    return result;
}

} // namespace tarvex
