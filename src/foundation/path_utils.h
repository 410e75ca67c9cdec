// Splitting and cleaning path texts. Pure text operations: nothing here
// touches the disk.
#pragma once

#include <string>
#include <string_view>

namespace tarvex {

// Text after the last '/', or the whole path when it has none.
std::string FileNamePart(std::string_view path);
// Text up to and including the last '/', or empty when there is none.
std::string DirectoryPart(std::string_view path);
// Drops one leading and, independently, one trailing double quote.
std::string StripQuotes(std::string_view text);
// Makes an absolute path relative by dropping its leading separators.
std::string StripPathRoot(std::string_view path);
// Joins a folder and a name with exactly one '/' between them.
std::string JoinPath(std::string_view folder, std::string_view name);
// Folder path with one trailing '/'.
std::string WithTrailingSlash(std::string_view folder);

} // namespace tarvex
