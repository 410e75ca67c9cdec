// Turning what the user hands over (arguments, dropped items) into the queue
// of archives for one run. Every intake replaces the whole queue.
#pragma once

#include "config/archive_types.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

using JobQueue = std::vector<std::string>;

// What the intake takes: folders are searched when `recursive`; files whose
// name ends in one of `types`.
struct IntakeRules {
    bool recursive = false;
    ArchiveTypes types = DefaultArchiveTypes();
};

// Files named explicitly (an argument, a dropped file) that the intake left
// out because their ending is not among the archive types, in the order
// named. Files found inside folders are left out without a word.
using PassedOver = std::vector<std::string>;

// Its name ends in one of `types`, letter case ignored.
bool IsArchiveName(std::string_view path, const ArchiveTypes& types = DefaultArchiveTypes());

// Appends every archive beneath `folder`, depth first, in the order the file
// system lists them. Symbolic links to folders are not followed.
void ScanFolderForArchives(const std::string& folder, const ArchiveTypes& types, JobQueue& queue);

// Absolute, resolved as the kernel resolves it (symbolic links followed, then
// ".." taken); relative paths resolve against `startFolder`. Empty when the
// path does not exist or is too long.
std::string LongPathForm(const std::string& path, const std::string& startFolder);

// One command-line argument: an archive, or a folder scanned when recursive.
// A missing archive or one whose path is too long is queued as it is named,
// so that it gets a row of its own.
void AddArgumentPath(const std::string& argument, const std::string& startFolder,
                     const IntakeRules& rules, JobQueue& queue, PassedOver& passedOver);

PassedOver FillFromArguments(const std::vector<std::string>& arguments,
                             const std::string& startFolder, const IntakeRules& rules,
                             JobQueue& queue);

// Keeps the first place of every archive named more than once (two spellings
// of one path resolve alike; a folder and an archive in it; one file reached
// through a bind mount, by its device and inode).
void DropRepeats(JobQueue& queue);

// Dropped items, resolved as the kernel does.
PassedOver FillFromDrop(const std::vector<std::string>& paths, const IntakeRules& rules,
                        JobQueue& queue);

} // namespace tarvex
