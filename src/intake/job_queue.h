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

// Absolute and lexically normalised; relative paths resolve against
// `startFolder`. Empty when the path does not exist.
std::string LongPathForm(const std::string& path, const std::string& startFolder);

// One command-line argument: an archive, or a folder scanned when `recursive`.
void AddArgumentPath(const std::string& argument, const std::string& startFolder, bool recursive,
                     JobQueue& queue);

void FillFromArguments(const std::vector<std::string>& arguments, const std::string& startFolder,
                       bool recursive, JobQueue& queue);

// Dropped items, as the drop delivers them.
void FillFromDrop(const std::vector<std::string>& paths, bool recursive, JobQueue& queue);

} // namespace tarvex
