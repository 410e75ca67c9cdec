#include "intake/job_queue.h"

#include "foundation/file_utils.h"
#include "foundation/folder_entries.h"
#include "foundation/path_utils.h"
#include "string_table.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unordered_set>

namespace tarvex {

namespace {

// One path named explicitly, resolved: a folder is searched when recursive,
// an archive is taken, anything else is passed over with its reason.
void AddNamedPath(const std::string& path, const IntakeRules& rules, JobQueue& queue,
                  PassedOver& passedOver) {
    if (IsFolder(path) && rules.recursive) {
        const std::size_t queued = queue.size();
        const std::size_t passed = passedOver.size();
        ScanFolderForArchives(path, rules.types, queue, passedOver);
        // A folder named gets a row even when it holds nothing to work on.
        if (queue.size() == queued && passedOver.size() == passed)
            passedOver.push_back({path, PassOverReason::NoArchives});
    } else if (IsArchiveName(path, rules.types))
        queue.push_back(path);
    else if (IsFolder(path))
        passedOver.push_back({path, PassOverReason::FolderNotSearched});
    else
        passedOver.push_back({path, PassOverReason::OtherType});
}

// Why a named path did not resolve: a folder on the way that may not be
// entered, or nothing there (or a path too long to look at).
PassOverReason UnresolvedReason(const std::string& fullPath) {
    struct stat info {};
    if (fullPath.size() < MaxPathLength && stat(fullPath.c_str(), &info) != 0 && errno == EACCES)
        return PassOverReason::Unreadable;
    return PassOverReason::Missing;
}

// A named path that did not resolve. An archive is queued as it is named, so
// that the run gives it a row and a reason; anything else is passed over.
void AddUnresolvedPath(const std::string& fullPath, const IntakeRules& rules, JobQueue& queue,
                       PassedOver& passedOver) {
    if (IsArchiveName(fullPath, rules.types))
        queue.push_back(fullPath);
    else
        passedOver.push_back({fullPath, UnresolvedReason(fullPath)});
}

} // namespace

bool IsFailure(PassOverReason reason) {
    return reason == PassOverReason::Missing || reason == PassOverReason::Unreadable;
}

int PassOverStatusText(PassOverReason reason) {
    return IsFailure(reason) ? IDS_ERROR : IDS_SKIPPED_TYPE;
}

int PassOverMessageText(PassOverReason reason) {
    switch (reason) {
    case PassOverReason::OtherType:
        return IDS_SKIPPED_TYPE_MSG;
    case PassOverReason::FolderNotSearched:
        return IDS_FOLDER_NOT_SEARCHED;
    case PassOverReason::Missing:
        return IDS_PATH_MISSING;
    case PassOverReason::Unreadable:
        return IDS_FOLDER_UNREADABLE;
    case PassOverReason::NoArchives:
        return IDS_FOLDER_NO_ARCHIVES;
    }
    return IDS_PATH_MISSING;
}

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

void ScanFolderForArchives(const std::string& folder, const ArchiveTypes& types, JobQueue& queue,
                           PassedOver& unreadable) {
    const bool listed = ForEachFolderEntry(folder, [&](std::string_view name) {
        const std::string path = JoinPath(folder, name);
        if (IsFolder(path)) // lstat: a link to a folder is no folder, so no cycles
            ScanFolderForArchives(path, types, queue, unreadable);
        else if (IsArchiveName(path, types))
            queue.push_back(path);
    });
    if (!listed)
        unreadable.push_back({folder, PassOverReason::Unreadable});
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
    if (longPath.empty())
        AddUnresolvedPath(argument.empty() || argument.front() == '/'
                              ? argument
                              : JoinPath(startFolder, argument),
                          rules, queue, passedOver);
    else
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
        // An item the file manager showed that is gone by now is left out,
        // and so is a folder dropped while folders are not searched.
        const std::string path = LongPathForm(dropped, "/");
        if (path.empty())
            continue;
        const std::size_t before = passedOver.size();
        AddNamedPath(path, rules, queue, passedOver);
        if (passedOver.size() > before &&
            passedOver.back().reason == PassOverReason::FolderNotSearched)
            passedOver.pop_back();
    }
    return passedOver;
}

} // namespace tarvex
