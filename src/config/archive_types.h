// Which files Tarvex takes as archives: the endings of the ARCHIVE-TYPES key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// Endings with their leading dot, lower case, e.g. ".zip", ".jar".
using ArchiveTypes = std::vector<std::string>;

// What Tarvex takes when the settings name nothing: ".zip" alone.
ArchiveTypes DefaultArchiveTypes();

// The blank-separated endings of an ARCHIVE-TYPES value, with or without
// their dot ("jar" and ".JAR" are the same ending). Repeats are dropped; a
// value that names nothing gives the default.
ArchiveTypes ParseArchiveTypes(std::string_view value);

// The ending of `path` among `types` (letter case ignored), or empty. The
// longest ending wins, so ".tar.zip" is found before ".zip".
std::string_view MatchArchiveType(std::string_view path, const ArchiveTypes& types);

inline bool HasArchiveType(std::string_view path, const ArchiveTypes& types) {
    return !MatchArchiveType(path, types).empty();
}

} // namespace tarvex
