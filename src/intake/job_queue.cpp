#include "intake/job_queue.h"

#include "foundation/file_utils.h"
#include "foundation/folder_entries.h"
#include "foundation/path_utils.h"

#include <filesystem>
#include <sys/stat.h>

namespace tarvex {

namespace {

// One path named explicitly: a folder is searched when recursive, a file is
// taken or, when it is a regular file of another type, reported as passed
// over.
void AddNamedPath(const std::string& path, const IntakeRules& rules, JobQueue& queue,
                  PassedOver& passedOver) {
    if (rules.recursive && IsFolder(path))
        ScanFolderForArchives(path, rules.types, queue);
    else if (IsArchiveName(path, rules.types))
        queue.push_back(path);
    else if (IsExistingFile(path))
        passedOver.push_back(path);
}

} // namespace

bool IsArchiveName(std::string_view path, const ArchiveTypes& types) {
    return HasArchiveType(path, types);
}

void ScanFolderForArchives(const std::string& folder, const ArchiveTypes& types, JobQueue& queue) {
    ForEachFolderEntry(folder, [&](std::string_view name) {
        const std::string path = JoinPath(folder, name);
        if (IsFolder(path)) // lstat: a link to a folder is no folder, so no cycles
            ScanFolderForArchives(path, types, queue);
        else if (IsArchiveName(path, types))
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

void AddArgumentPath(const std::string& argument, const std::string& startFolder,
                     const IntakeRules& rules, JobQueue& queue, PassedOver& passedOver) {
    const std::string longPath = LongPathForm(argument, startFolder);
    if (!longPath.empty())
        AddNamedPath(longPath, rules, queue, passedOver);
}

PassedOver FillFromArguments(const std::vector<std::string>& arguments,
                             const std::string& startFolder, const IntakeRules& rules,
                             JobQueue& queue) {
    queue.clear();
    PassedOver passedOver;
    for (const std::string& argument : arguments)
        AddArgumentPath(argument, startFolder, rules, queue, passedOver);
    return passedOver;
}

PassedOver FillFromDrop(const std::vector<std::string>& paths, const IntakeRules& rules,
                        JobQueue& queue) {
    queue.clear();
    queue.reserve(paths.size());
    PassedOver passedOver;
    for (const std::string& path : paths)
        if (!path.empty())
            AddNamedPath(path, rules, queue, passedOver);
    return passedOver;
}

} // namespace tarvex
