// Unpacking an archive into the extraction folder, and listing its entries.
#pragma once

#include "zip/entry_header.h"
#include "zip/zip_reader.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvex {

// Splits a stored name at '/' and '\' into the path components it names
// beneath a folder. Empty for a name that would leave the folder or cannot be
// a file name here: absolute, a drive letter, "..", a NUL byte, nothing left.
std::optional<std::vector<std::string>> SafeRelativeComponents(std::string_view storedName);

// Entries nested deeper than this many folders are refused: no real archive
// needs them, and a path that long is beyond what the file system and the
// packers take.
inline constexpr std::size_t MaxFolderDepth = 256;

// The most folders any entry's name nests its file in.
std::size_t DeepestFolderLevel(const EntryList& entries);

// Extracts every entry beneath `folder` and gives the archive's entries in
// central-directory order. Refuses damaged, split and encrypted archives,
// methods other than stored and Deflate, symbolic links, names that would
// leave the folder, names nested deeper than MaxFolderDepth and archives
// holding bytes that no listed entry accounts for (see OnlyListedBytes);
// nothing is ever written outside `folder`. `error`, when given, receives why
// the archive could not be opened, or UnlistedBytes.
bool ExtractArchive(const std::string& archivePath, const std::string& folder, EntryList& entries,
                    ZipError* error = nullptr);
// The same from an archive already open. `stopped`, when given, is asked
// before each entry and between the pieces of its data: once it says yes
// the extraction fails there.
bool ExtractArchive(const ZipReader& reader, const std::string& folder, EntryList& entries,
                    ZipError* error = nullptr, const std::function<bool()>& stopped = {});

// The entries of an archive, in central-directory order.
bool ListEntries(const std::string& archivePath, EntryList& entries);

} // namespace tarvex
