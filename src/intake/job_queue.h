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

// Why a path named explicitly (an argument, a dropped item) was not queued.
enum class PassOverReason {
    OtherType,         // not a folder, and its ending is not among the archive types
    FolderNotSearched, // a folder, named while folders are not searched
    Missing,           // no such path, or one too long
    Unreadable,        // a folder that cannot be listed, or a path that cannot be searched
    NoArchives,        // a folder searched that holds no file of the archive types
};

struct PassedOverPath {
    std::string path;
    PassOverReason reason = PassOverReason::OtherType;
    bool operator==(const PassedOverPath&) const = default;
};

// The paths named that the intake left out, in the order named, each with its
// reason; so are folders beneath a named one that cannot be listed. Files of
// other types found inside folders are left out without a word.
using PassedOver = std::vector<PassedOverPath>;

// Missing and unreadable paths: the run cannot do what it was asked.
bool IsFailure(PassOverReason reason);
// The string numbers of the row's status word and of the reason.
int PassOverStatusText(PassOverReason reason);
int PassOverMessageText(PassOverReason reason);

// Its name ends in one of `types`, letter case ignored.
bool IsArchiveName(std::string_view path, const ArchiveTypes& types = DefaultArchiveTypes());

// Appends every archive beneath `folder`, depth first, in the order the file
// system lists them. Symbolic links to folders are not followed. A folder
// that cannot be listed, `folder` itself or one beneath it, is added to
// `unreadable`.
void ScanFolderForArchives(const std::string& folder, const ArchiveTypes& types, JobQueue& queue,
                           PassedOver& unreadable);

// Absolute, resolved as the kernel resolves it (symbolic links followed, then
// ".." taken); relative paths resolve against `startFolder`. Empty when the
// path does not exist or is too long.
std::string LongPathForm(const std::string& path, const std::string& startFolder);

// One command-line argument: an archive, or a folder scanned when recursive.
// A missing archive or one whose path is too long is queued as it is named,
// so that it gets a row of its own; any other path not queued is passed over
// with its reason.
void AddArgumentPath(const std::string& argument, const std::string& startFolder,
                     const IntakeRules& rules, JobQueue& queue, PassedOver& passedOver);

PassedOver FillFromArguments(const std::vector<std::string>& arguments,
                             const std::string& startFolder, const IntakeRules& rules,
                             JobQueue& queue);

// Keeps the first place of every archive named more than once (two spellings
// of one path resolve alike; a folder and an archive in it; one file reached
// through a bind mount, by its device and inode).
void DropRepeats(JobQueue& queue);

// Dropped items, resolved as the kernel does. Items gone by now and folders
// while folders are not searched are left out without a word.
PassedOver FillFromDrop(const std::vector<std::string>& paths, const IntakeRules& rules,
                        JobQueue& queue);

} // namespace tarvex
