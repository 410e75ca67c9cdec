#include "intake/job_queue.h"

#include "foundation/file_utils.h"
#include "foundation/folder_entries.h"
#include "foundation/path_utils.h"

#include <cstdlib>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unordered_set>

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

void DropRepeats(JobQueue& queue) {
    // A file by device and inode, whatever way leads to it (a bind mount
    // gives it a second path text); anything else, a link found in a folder
    // among them, by its path.
    std::set<std::pair<dev_t, ino_t>> seenFiles;
    std::unordered_set<std::string> seenPaths;
    std::erase_if(queue, [&](const std::string& path) {
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return !seenFiles.emplace(info.st_dev, info.st_ino).second;
        return !seenPaths.insert(path).second;
    });
}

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
    const std::string full = path.front() == '/' ? path : JoinPath(startFolder, path);
    if (full.size() >= MaxPathLength)
        return {};
    // As the kernel resolves it: "link/../x.zip" is beside the link's target,
    // not beside the link.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(full.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

void AddArgumentPath(const std::string& argument, const std::string& startFolder,
                     const IntakeRules& rules, JobQueue& queue, PassedOver& passedOver) {
    const std::string longPath = LongPathForm(argument, startFolder);
    if (longPath.empty()) {
        // An archive that is missing or whose path is too long: queued all
        // the same, so that the run gives it a row and a reason instead of
        // passing over it.
        if (IsArchiveName(argument, rules.types))
            queue.push_back(argument.empty() || argument.front() == '/'
                                ? argument
                                : JoinPath(startFolder, argument));
        return;
    }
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
    for (const std::string& dropped : paths) {
        const std::string path = LongPathForm(dropped, "/");
        if (!path.empty())
            AddNamedPath(path, rules, queue, passedOver);
    }
    return passedOver;
}

} // namespace tarvex
