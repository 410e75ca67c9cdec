// Builds the result archive from chosen entries by copying their stored data
// unchanged under the original entries' headers, and tests an archive by
// reading every entry back.
#pragma once

#include "zip/entry_header.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

class ZipReader;

struct ChosenEntry {
    const EntryHeader* header = nullptr;   // the entry whose data is copied
    std::string sourcePath;                // the archive that holds it
    const EntryHeader* original = nullptr; // the archive's own entry: the rest of the header
    std::string name;                      // the entry's name as text
    std::size_t candidate = 0;             // where the data comes from (0: the archive itself)
    std::size_t entry = 0;                 // the own entry's place in the archive
    // Its data holds other bytes than the original's, to be checked by their
    // kind: its CRC-32 and sizes are its own.
    bool newContent = false;
};

struct AssemblyOptions {
    // The archive being re-packed: its bytes before the first entry, its
    // comment and its entries' local extra fields are written as they stand.
    std::string originalPath;
    // Every extra field and entry comment of the original; without it only
    // the Unicode Path field stays (the Unicode Comment field goes with the
    // comment).
    bool keepExtra = true;
    // When given, the original is read through it (the reader of the locked
    // archive at hand), not opened anew at `originalPath`.
    const ZipReader* original = nullptr;
    // Asked before each entry and between the pieces of data copied: once
    // it says yes the assembly fails there.
    std::function<bool()> stopped{};
};

// Writes the original's leading bytes, the entries in list order (each with
// its original's header and the chosen data), the central directory and the
// end record with the original's comment, and syncs the file to disk. The
// offsets count from where the original's did (the start of the file, or
// the start of an archive glued behind a stub without adjusting them); when
// every stored entry's data in the original starts on a MappingAlignment
// boundary, so does every stored entry's in the result (zero padding ends
// its local extra field). The
// result file is created new (see OutputFile::Create); on any failure the
// file this call created is deleted and the answer is false.
bool AssembleArchive(const std::string& resultPath, const std::vector<ChosenEntry>& entries,
                     const AssemblyOptions& options);

// The same into a new, empty file made beforehand and open at `fd` (which
// stays open); on a failure the file keeps its name, for its maker to remove.
bool AssembleArchiveInto(int fd, const std::vector<ChosenEntry>& entries,
                         const AssemblyOptions& options);

// True when the archive opens and every entry inflates to its declared size
// with its declared CRC-32.
bool TestArchive(const std::string& archivePath);

// Whether an entry of new content holds what the original entry holds:
// both given whole, decoded from their archives.
using NewContentCheck = std::function<bool(std::string_view original, std::string_view written)>;

// Reads every entry of an assembled archive back beside the original entry it
// stands for, read from the original archive at `originalPath` (not from the
// header it was written with, nor from unpacked files), and compares them
// byte for byte, in pieces of bounded size. An entry of new content is read
// whole with its original (each at most `maxNewContent` bytes) and given to
// `sameNewContent`; without it, or when either is larger, it fails. Gives the
// places in `entries` of those that differ or do not read back; nothing when
// the assembled archive itself cannot be read.
std::optional<std::vector<std::size_t>>
FailingEntries(const std::string& archivePath, const std::string& originalPath,
               const std::vector<ChosenEntry>& entries, const NewContentCheck& sameNewContent = {},
               std::uint64_t maxNewContent = std::uint64_t{64} << 20);
// The same with the original read through `original`: every byte compared
// is read from the file now, only its directory was read before.
// `stopped`, when given, is asked before each entry and between the pieces
// compared: once it says yes the answer is nothing.
std::optional<std::vector<std::size_t>>
FailingEntries(const std::string& archivePath, const ZipReader& original,
               const std::vector<ChosenEntry>& entries, const NewContentCheck& sameNewContent = {},
               std::uint64_t maxNewContent = std::uint64_t{64} << 20,
               const std::function<bool()>& stopped = {});

} // namespace tarvex
