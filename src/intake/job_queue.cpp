#include "intake/job_queue.h"

#include "config/settings_file.h"
#include "foundation/file_utils.h"
#include "foundation/folder_entries.h"
#include "foundation/path_utils.h"

#include <filesystem>
#include <sys/stat.h>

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
    std::filesystem::path full = path;
    if (full.is_relative())
        full = std::filesystem::path(startFolder) / full;
    std::string normal = full.lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    struct stat info {};
    if (lstat(normal.c_str(), &info) != 0)
        return {};
    return normal;
}

void AddArgumentPath(const std::string& argument, const std::string& startFolder, bool recursive,
                     JobQueue& queue) {
    const std::string longPath = LongPathForm(argument, startFolder);
    if (longPath.empty())
        return;
    if (recursive && IsFolder(longPath))
        ScanFolderForArchives(longPath, queue);
    else if (IsArchiveName(longPath))
        queue.push_back(longPath);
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
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        if (recursive && IsFolder(path))
            ScanFolderForArchives(path, queue);
        else if (IsArchiveName(path))
            queue.push_back(path);
    }
}

} // namespace tarvex
