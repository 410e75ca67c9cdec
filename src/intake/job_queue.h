// Turning what the user hands over (arguments, dropped items) into the queue
// of archives for one run. Every intake replaces the whole queue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

using JobQueue = std::vector<std::string>;

// Its last four bytes are ".zip", letter case ignored.
bool IsArchiveName(std::string_view path);

// Appends every archive beneath `folder`, depth first, in the order the file
// system lists them. Symbolic links to folders are not followed.
void ScanFolderForArchives(const std::string& folder, JobQueue& queue);

// Absolute, resolved as the kernel resolves it (symbolic links followed, then
// ".." taken); relative paths resolve against `startFolder`. Empty when the
// path does not exist or is too long.
std::string LongPathForm(const std::string& path, const std::string& startFolder);

// One command-line argument: a folder scanned when `recursive`, anything else
// queued as it is named, so that a missing path, a path too long or a file
// that is no archive gets a row of its own.
void AddArgumentPath(const std::string& argument, const std::string& startFolder, bool recursive,
                     JobQueue& queue);

void FillFromArguments(const std::vector<std::string>& arguments, const std::string& startFolder,
                       bool recursive, JobQueue& queue);

// Dropped items, resolved as the kernel does; only archives and (when
// `recursive`) folders count.
void FillFromDrop(const std::vector<std::string>& paths, bool recursive, JobQueue& queue);

} // namespace tarvex
