#include "intake/job_queue.h"

#include "config/settings_file.h"
#include "foundation/file_utils.h"
#include "foundation/folder_entries.h"
#include "foundation/path_utils.h"

#include <cstdlib>
#include <memory>

namespace tarvex {

bool IsArchiveName(std::string_view path) {
    const std::string_view last = path.size() < 4 ? path : path.substr(path.size() - 4);
    return EqualsNoCase(last, ".zip");
}

void ScanFolderForArchives(const std::string& folder, JobQueue& queue) {
    ForEachFolderEntry(folder, [&](std::string_view name) {
        const std::string path = JoinPath(folder, name);
        if (IsFolder(path)) // lstat: a link to a folder is no folder, so no cycles
            ScanFolderForArchives(path, queue);
        else if (IsArchiveName(path))
            queue.push_back(path);
    });
}

std::string LongPathForm(const std::string& path, const std::string& startFolder) {
    if (path.empty())
        return {};
    const std::string full = path.front() == '/' ? path : JoinPath(startFolder, path);
    if (full.size() >= MaxPathLength)
        return {};
    // As the kernel resolves it: "link/../x.zip" is beside the link's target,
    // not beside the link.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(full.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

void AddArgumentPath(const std::string& argument, const std::string& startFolder, bool recursive,
                     JobQueue& queue) {
    const std::string longPath = LongPathForm(argument, startFolder);
    if (longPath.empty()) {
        // Missing or too long: queued all the same, so that the run gives it
        // a row and a reason instead of passing over it.
        queue.push_back(argument.empty() || argument.front() == '/'
                            ? argument
                            : JoinPath(startFolder, argument));
        return;
    }
    if (recursive && IsFolder(longPath))
        ScanFolderForArchives(longPath, queue);
    else
        queue.push_back(longPath); // not an archive: refused with a row
}

void FillFromArguments(const std::vector<std::string>& arguments, const std::string& startFolder,
                       bool recursive, JobQueue& queue) {
    queue.clear();
    for (const std::string& argument : arguments)
        AddArgumentPath(argument, startFolder, recursive, queue);
}

void FillFromDrop(const std::vector<std::string>& paths, bool recursive, JobQueue& queue) {
    queue.clear();
    queue.reserve(paths.size());
    for (const std::string& dropped : paths) {
        const std::string path = LongPathForm(dropped, "/");
        if (path.empty())
            continue;
        if (recursive && IsFolder(path))
            ScanFolderForArchives(path, queue);
        else if (IsArchiveName(path))
            queue.push_back(path);
    }
}

} // namespace tarvex
