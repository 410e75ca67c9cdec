/*
 * Turns stored entry names into path components and writes each entry beneath a folder opened once
 * as a directory descriptor. ExtractArchive checks the reader's layout and that no unlisted bytes
 * exist, then hands each entry to ExtractEntry. ExtractEntry walks or creates the entry's folders
 * with openat relative to that descriptor, refusing symbolic links on the way, and streams the
 * data through ReadEntryData into a newly created file before setting its mode and times.
 */
#include "zip/extract_archive.h"

#include "foundation/fd_io.h"
#include "foundation/unique_fd.h"
#include "zip/dos_time.h"
#include "zip/entry_reader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

std::optional<std::vector<std::string>> SafeRelativeComponents(std::string_view storedName) {
    if (storedName.empty() || storedName.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (storedName.front() == '/' || storedName.front() == '\\')
        return std::nullopt;
    if (storedName.size() >= 2 && storedName[1] == ':')
        return std::nullopt; // drive letter
    std::vector<std::string> components;
    std::size_t start = 0;
    // The <= lets the piece after the last separator be taken: "a//./b/" splits into "a", "", ".",
    // "b", "" and keeps only "a" and "b".
    while (start <= storedName.size()) {
        std::size_t end = storedName.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = storedName.size();
        const std::string_view part = storedName.substr(start, end - start);
        // ".." is refused in any place, even where it would stay inside the folder, as in
        // "a/../b".
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            components.emplace_back(part);
        start = end + 1;
    }
    if (components.empty())
        return std::nullopt;
    return components;
}

namespace {

constexpr mode_t OwnerAll = S_IRWXU;

mode_t FileModeOf(const EntryHeader& entry) {
    const std::uint32_t unixMode = entry.UnixMode();
    // Only a regular file or an entry with no file type keeps its permission bits; other types, or
    // bits all zero, get 0644. With the DOS read-only bit set, 0755 becomes 0555.
    mode_t mode = (unixMode & S_IFMT) == S_IFREG || (unixMode & S_IFMT) == 0
                      ? static_cast<mode_t>(unixMode & 0777)
                      : 0;
    if (mode == 0)
        mode = 0644;
    if (entry.externalAttributes & 0x01) // the DOS read-only attribute
        mode &= ~mode_t{0222};
    return mode | S_IRUSR; // the packers must be able to read it
}

// Opens (creating where missing) the folder `name` inside `parent`.
UniqueFd OpenChildFolder(int parent, const std::string& name) {
    if (mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)
        return {};
    // O_NOFOLLOW makes a symbolic link at this name fail to open, so the walk does not descend
    // through one.
    UniqueFd child(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child)
        fchmodat(parent, name.c_str(), 0755 | OwnerAll, 0);
    return child;
}

bool ExtractEntry(const ZipReader& reader, const EntryHeader& entry, int rootFd,
                  const std::function<bool()>& stopped) {
    if (entry.IsSymbolicLink())
        return false;
    const auto components = SafeRelativeComponents(entry.name);
    if (!components || components->size() - 1 > MaxFolderDepth)
        return false;
    // The root descriptor is duplicated so that replacing parent as the walk descends never closes
    // rootFd.
    UniqueFd parent(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    const std::size_t folderDepth = components->size() - 1;
    for (std::size_t i = 0; i < folderDepth && parent; ++i)
        parent = OpenChildFolder(parent.Get(), (*components)[i]);
    if (!parent)
        return false;
    const std::string& leaf = components->back();
    if (entry.IsDirectory())
        return static_cast<bool>(OpenChildFolder(parent.Get(), leaf));

    UniqueFd file(openat(parent.Get(), leaf.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return false;
    const int fd = file.Get();
    if (!ReadEntryData(reader, entry, [fd, &stopped](const unsigned char* data, std::size_t size) {
            return !(stopped && stopped()) && WriteAll(fd, data, size);
        }))
        return false;
    // Mode and times are set only after all data is written, since writing would change the
    // modification time.
    const std::time_t modified = FromDosDateTime(entry.modTime, entry.modDate);
    const struct timespec times[2] = {{modified, 0}, {modified, 0}};
    return fchmod(fd, FileModeOf(entry)) == 0 && futimens(fd, times) == 0;
}

} // namespace

std::size_t DeepestFolderLevel(const EntryList& entries) {
    std::size_t deepest = 0;
    for (const EntryHeader& entry : entries)
        if (const auto components = SafeRelativeComponents(entry.name))
            deepest = std::max(deepest, components->size() - 1);
    return deepest;
}

bool ExtractArchive(const std::string& archivePath, const std::string& folder, EntryList& entries,
                    ZipError* error) {
    auto reader = ZipReader::Open(archivePath, error);
    return reader && ExtractArchive(*reader, folder, entries, error);
}

bool ExtractArchive(const ZipReader& reader, const std::string& folder, EntryList& entries,
                    ZipError* error, const std::function<bool()>& stopped) {
    UniqueFd root(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A failed layout check leaves error untouched; only unlisted bytes set it. Files written for
    // earlier entries stay when a later one fails, and entries is assigned only on success.
    if (!root || !reader.CheckLayout())
        return false;
    if (!reader.OnlyListedBytes()) {
        if (error)
            *error = ZipError::UnlistedBytes;
        return false;
    }
    for (const EntryHeader& entry : reader.Entries())
        if ((stopped && stopped()) || !ExtractEntry(reader, entry, root.Get(), stopped))
            return false;
    entries = reader.Entries();
    return true;
}

bool ListEntries(const std::string& archivePath, EntryList& entries) {
    entries.clear();
    auto reader = ZipReader::Open(archivePath);
    if (!reader)
        return false;
    entries = reader->Entries();
    return true;
}

} // namespace tarvex
