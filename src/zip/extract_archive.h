// Unpacking an archive into the extraction folder, and listing its entries.
#pragma once

#include "zip/entry_header.h"
#include "zip/entry_reader.h"
#include "zip/zip_reader.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvex {

// Why a stored name cannot name a file beneath a folder.
enum class NameProblem { None, Empty, Nul, Absolute, DriveLetter, Parent };
NameProblem StoredNameProblem(std::string_view storedName);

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

// Why an archive could not be unpacked: the first thing found wrong, the
// entry it concerns and, where the system refused, its errno.
struct ExtractFailure {
    enum class Kind {
        None,
        Archive,     // the archive as a whole: see `archive`
        LocalHeader, // an entry's local header is missing or disagrees
        Overlapping, // two entries share bytes
        Link,        // a symbolic link entry
        Name,        // a name that would leave the folder: see `name`
        TooDeep,     // nested deeper than MaxFolderDepth
        Data,        // its data cannot be read: see `data`
        SameName,    // a second entry of a name already unpacked
        Write,       // the system refused a folder or file of the unpacking
    };
    Kind kind = Kind::None;
    ZipError archive = ZipError::None;
    NameProblem name = NameProblem::None;
    EntryProblem data = EntryProblem::None;
    std::uint16_t method = 0; // the entry's, for EntryProblem::Method
    int systemError = 0;      // errno, for OpenFailed and Write
    std::string entry;        // the entry's stored name
};

// Extracts every entry beneath `folder` and gives the archive's entries in
// central-directory order. Refuses damaged, split and encrypted archives,
// methods other than stored and Deflate, symbolic links, names that would
// leave the folder, names nested deeper than MaxFolderDepth and archives
// holding bytes that no listed entry accounts for (see OnlyListedBytes);
// nothing is ever written outside `folder`. `error`, when given, receives why
// the archive could not be opened, or UnlistedBytes.
bool ExtractArchive(const std::string& archivePath, const std::string& folder, EntryList& entries,
                    ZipError* error = nullptr);
// The same, saying in `failure` what was found wrong.
bool ExtractArchive(const std::string& archivePath, const std::string& folder, EntryList& entries,
                    ExtractFailure& failure);
// The same from an archive already open. `stopped`, when given, is asked
// before each entry and between the pieces of its data: once it says yes
// the extraction fails there.
bool ExtractArchive(const ZipReader& reader, const std::string& folder, EntryList& entries,
                    ZipError* error = nullptr, const std::function<bool()>& stopped = {});
bool ExtractArchive(const ZipReader& reader, const std::string& folder, EntryList& entries,
                    ExtractFailure& failure, const std::function<bool()>& stopped = {});

// The entries of an archive, in central-directory order.
bool ListEntries(const std::string& archivePath, EntryList& entries);

} // namespace tarvex
