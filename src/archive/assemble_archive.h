// Builds the result archive from chosen entries by copying their stored data
// unchanged, and tests an archive by reading every entry back.
#pragma once

#include "archive/entry_header.h"

#include <string>
#include <vector>

namespace tarvex {

struct ChosenEntry {
    const EntryHeader* header = nullptr; // lives in a candidate's entry list
    std::string sourcePath;              // the archive that holds the entry
    std::string name;                    // the entry's name as text
    // The name-encoding flag (bit 11) of the archive's own entry, so that a
    // name keeps its meaning whichever candidate wins.
    bool utf8Name = false;
    // The name bytes to write: the archive's own entry's, so that a name keeps
    // its case and separators whichever candidate wins. Empty: the bytes of
    // the source's local header.
    std::string storedName;
};

// Writes the entries in list order, then the central directory and the end
// record, and syncs the file to disk. The result file is created new (see
// OutputFile::Create); on any failure the file this call created is deleted
// and the answer is false.
bool AssembleArchive(const std::string& resultPath, const std::vector<ChosenEntry>& entries);

// True when the archive opens and every entry inflates to its declared size
// with its declared CRC-32.
bool TestArchive(const std::string& archivePath);

} // namespace tarvex
