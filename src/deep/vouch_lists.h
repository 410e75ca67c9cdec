// The lists an archive keeps of its own entries' digests: a JAR manifest's
// per-entry sections and a wheel's RECORD. Both are outside input: a text
// that is not understood gives nothing, and the caller leaves every entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The names of the sections of a JAR manifest (META-INF/MANIFEST.MF) that
// carry a digest attribute (SHA-256-Digest, SHA1-Digest, ...). Lines end
// with CRLF, LF or CR; a line beginning with one space continues the one
// before; a blank line ends a section. Nothing when a line is not an
// attribute, or a section holds a digest but no name.
std::optional<std::vector<std::string>> ManifestDigestNames(std::string_view manifest);

// The fields of each row of comma-separated text as Python's csv reader
// gives them: double quotes around a field hold commas, line ends and
// doubled quotes. Nothing when a quoted field does not end.
std::optional<std::vector<std::vector<std::string>>> CsvRows(std::string_view text);

// The paths of a wheel's RECORD (rows of path, hash, size) that carry a
// hash, as written (relative to the folder that holds the .dist-info).
// Nothing when it is not CSV or a row has no hash field at all.
std::optional<std::vector<std::string>> RecordHashedPaths(std::string_view record);

} // namespace tarvex
