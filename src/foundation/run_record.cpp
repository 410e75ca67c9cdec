#include "foundation/run_record.h"

#include "foundation/fd_io.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tarvex {

namespace {

// The scratch folder's name is this and six characters of mkdtemp's; the
// record inside it has one name, since the folder is the run's own.
constexpr std::string_view FolderPrefix = "tarvex-scratch-";
constexpr const char* RecordName = "run.record";
constexpr std::string_view Magic = "tarvex run record 1";
constexpr std::size_t MaxRecordSize = 1 << 20;

struct Seen {
    FileStamp stamp;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
};

// `flags` as for statx: AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH with a descriptor.
std::optional<Seen> Examine(int folderFd, const char* path, int flags) {
    struct statx info {};
    if (statx(folderFd, path, flags, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_BTIME,
              &info) != 0)
        return std::nullopt;
    Seen seen;
    seen.stamp.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    seen.stamp.inode = info.stx_ino;
    if ((info.stx_mask & STATX_BTIME) != 0) {
        seen.stamp.bornSeconds = info.stx_btime.tv_sec;
        seen.stamp.bornNanoseconds = info.stx_btime.tv_nsec;
    }
    seen.mode = info.stx_mode;
    seen.owner = info.stx_uid;
    return seen;
}

std::optional<Seen> ExamineDescriptor(int fd) {
    return Examine(fd, "", AT_EMPTY_PATH);
}

// A path holds, without following a link, the very regular file stamped.
bool HoldsMadeFile(const std::string& path, const FileStamp& stamp) {
    const auto seen = Examine(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
    return seen && S_ISREG(seen->mode) && seen->stamp == stamp;
}

std::string Hex(const std::string& text) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : text) {
        hex += Digits[c >> 4];
        hex += Digits[c & 15];
    }
    return hex;
}

std::optional<std::string> FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = hex.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2)
            return std::nullopt;
        text += static_cast<char>(value);
    }
    return text;
}

std::string StampText(const FileStamp& stamp) {
    return std::to_string(stamp.device) + " " + std::to_string(stamp.inode) + " " +
           std::to_string(stamp.bornSeconds) + " " + std::to_string(stamp.bornNanoseconds);
}

bool ReadStamp(std::istringstream& in, FileStamp& stamp) {
    return static_cast<bool>(in >> stamp.device >> stamp.inode >> stamp.bornSeconds >>
                             stamp.bornNanoseconds);
}

std::string AbsolutePath(const std::string& path) {
    if (path.starts_with('/'))
        return path;
    char here[PATH_MAX];
    return getcwd(here, sizeof here) ? JoinPath(here, path) : path;
}

// A record as a later run reads it: the folder it names and the files it lists.
struct ReadRecord {
    UniqueFd folderFd; // its run's scratch folder, open
    UniqueFd fd;       // the record, open: locking it tells whether its run lives
    FileStamp folder;
    std::vector<std::pair<std::string, FileStamp>> files;
};

bool ParseRecord(const std::string& text, ReadRecord& record) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != Magic)
        return false;
    bool folderSeen = false;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "pid")
            continue;
        if (kind == "folder") {
            folderSeen = ReadStamp(in, record.folder);
            if (!folderSeen)
                return false;
            continue;
        }
        FileStamp stamp;
        std::string hex;
        if (kind != "file" || !ReadStamp(in, stamp) || !(in >> hex))
            return false;
        const auto path = FromHex(hex);
        if (!path)
            return false;
        record.files.emplace_back(*path, stamp);
    }
    return folderSeen && text.ends_with('\n');
}

// The record in the folder `name` under the work folder open at `workFd`,
// when it is one: a folder and a record of this user, the record naming
// that very folder.
std::optional<ReadRecord> OpenRecord(int workFd, const std::string& name) {
    UniqueFd folder(openat(workFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto folderSeen = folder ? ExamineDescriptor(folder.Get()) : std::nullopt;
    if (!folderSeen || folderSeen->owner != geteuid())
        return std::nullopt;
    ReadRecord record;
    record.folderFd = std::move(folder);
    record.fd.Reset(
        openat(record.folderFd.Get(), RecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const auto recordSeen = record.fd ? ExamineDescriptor(record.fd.Get()) : std::nullopt;
    if (!recordSeen || !S_ISREG(recordSeen->mode) || recordSeen->owner != geteuid())
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ReadSome(record.fd.Get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > MaxRecordSize)
            return std::nullopt;
    }
    if (!ParseRecord(text, record) || record.folder != folderSeen->stamp)
        return std::nullopt;
    return record;
}

// The names in the folder open at `folderFd`, "." and ".." left out.
std::vector<std::string> NamesIn(int folderFd) {
    std::vector<std::string> names;
    const int listFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            close(listFd);
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

// Calls `visit` with the name of every folder under `workFolder` whose name
// a run folder has, the open work folder beside it. A work folder another
// user could steer is not looked into at all.
void ForEachRunFolder(const std::string& workFolder,
                      const std::function<void(int workFd, const std::string& name)>& visit) {
    const TrustedFolder work = OpenTrustedFolder(workFolder);
    if (!work.Trusted())
        return;
    for (const std::string& name : NamesIn(work.fd.Get()))
        if (name.starts_with(FolderPrefix))
            visit(work.fd.Get(), name);
}

// A new folder of this user's alone in the folder open at `workFd`, named
// FolderPrefix and six random characters (a name taken already is never
// reused); its name, empty when none could be made.
std::string MakeRunFolder(int workFd) {
    static constexpr char Letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return {};
        std::string name(FolderPrefix);
        for (const unsigned char byte : random)
            name += Letters[byte % (sizeof Letters - 1)];
        if (mkdirat(workFd, name.c_str(), 0700) == 0)
            return name;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

namespace {

// Removes a run's scratch folder, open at `folderFd` and named `name` in the
// work folder open at `workFd`, with its record last, so that a run killed
// while it removes leaves a folder its record still names (and the next run
// removes it). Everything is reached through the folder's descriptor and
// nothing in it is followed; the name goes only while it still is that folder.
void RemoveRunFolder(int workFd, const std::string& name, int folderFd) {
    struct stat opened {};
    if (folderFd < 0 || fstat(folderFd, &opened) != 0)
        return;
    for (const std::string& entry : NamesIn(folderFd))
        if (entry != RecordName)
            RemoveNameAt(folderFd, entry);
    unlinkat(folderFd, RecordName, 0);
    struct stat named {};
    if (fstatat(workFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(named.st_mode) &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        unlinkat(workFd, name.c_str(), AT_REMOVEDIR);
}

} // namespace

bool RunRecord::Begin(const std::string& workFolder) {
    End();
    refusal_ = FolderDoubt::None;
    refusedFolder_.clear();
    TrustedFolder work = OpenTrustedFolder(workFolder);
    if (!work.Trusted()) {
        refusal_ = work.doubt;
        refusedFolder_ = work.path;
        return false;
    }
    work_ = std::move(work.fd);
    folderName_ = MakeRunFolder(work_.Get());
    if (folderName_.empty()) {
        work_.Reset();
        return false;
    }
    folderFd_.Reset(
        openat(work_.Get(), folderName_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto seen = folderFd_ ? ExamineDescriptor(folderFd_.Get()) : std::nullopt;
    // The folder just made, ours and 0700 whatever the umask left of it; no
    // one else can reach into it or move it (see the header).
    if (seen && S_ISDIR(seen->mode) && seen->owner == geteuid() &&
        fchmod(folderFd_.Get(), 0700) == 0) {
        folder_ = work.path + folderName_ + "/";
        folderStamp_ = seen->stamp;
        // Locked before anything is written: a record that reads as one
        // belongs to a run that holds its lock, or to one that ended.
        record_.Reset(openat(folderFd_.Get(), RecordName,
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (record_ && flock(record_.Get(), LOCK_EX | LOCK_NB) != 0)
            record_.Reset();
    }
    if (!record_ || !Write()) {
        record_.Reset();
        RemoveRunFolder(work_.Get(), folderName_, folderFd_.Get());
        folderFd_.Reset();
        work_.Reset();
        folder_.clear();
        folderName_.clear();
        return false;
    }
    return true;
}

ScratchState RunRecord::ResetFolder(const std::string& path) {
    if (!Active() || !path.starts_with(folder_))
        return ScratchState::Unusable;
    std::string name = path.substr(folder_.size());
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return ScratchState::Unusable;
    return PrepareScratchFolderAt(folderFd_.Get(), name);
}

bool RunRecord::Write() {
    std::string text = std::string(Magic) + "\npid " + std::to_string(getpid()) + "\nfolder " +
                       StampText(folderStamp_) + "\n";
    for (const Entry& entry : files_)
        text += "file " + StampText(entry.stamp) + " " + Hex(entry.path) + "\n";
    return record_ && lseek(record_.Get(), 0, SEEK_SET) == 0 &&
           WriteAll(record_.Get(), text.data(), text.size()) &&
           ftruncate(record_.Get(), static_cast<off_t>(text.size())) == 0;
}

std::optional<MadeFile> RunRecord::CreateFile(const std::string& folder, const std::string& name,
                                              const std::string& suffix) {
    if (!Active())
        return std::nullopt;
    constexpr std::string_view Unique = ".XXXXXX";
    std::string base = name;
    const std::size_t room = NAME_MAX - Unique.size() - suffix.size();
    if (base.size() > room)
        base.resize(room);
    const std::string prefix = folder.empty() ? std::string() : WithTrailingSlash(folder);
    std::string path = AbsolutePath(prefix + base + std::string(Unique) + suffix);
    MadeFile made;
    made.fd.Reset(mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
    const auto seen = made.fd ? ExamineDescriptor(made.fd.Get()) : std::nullopt;
    if (!seen) {
        if (made.fd)
            unlink(path.c_str());
        return std::nullopt;
    }
    made.path = path;
    files_.push_back({path, seen->stamp});
    if (!Write()) {
        RemoveFile(path);
        return std::nullopt;
    }
    return made;
}

bool RunRecord::RemoveFile(const std::string& path) {
    const auto found = std::find_if(files_.begin(), files_.end(),
                                    [&path](const Entry& entry) { return entry.path == path; });
    if (found == files_.end())
        return false;
    const FileStamp stamp = found->stamp;
    files_.erase(found);
    // Off the record first: a file deleted while still listed could free its
    // inode for another file of the same name before the record says so.
    Write();
    return HoldsMadeFile(path, stamp) && unlink(path.c_str()) == 0;
}

void RunRecord::Forget(const std::string& path) {
    std::erase_if(files_, [&path](const Entry& entry) { return entry.path == path; });
    Write();
}

void RunRecord::End() {
    if (!Active())
        return;
    for (const Entry& entry : files_)
        if (HoldsMadeFile(entry.path, entry.stamp))
            unlink(entry.path.c_str());
    files_.clear();
    RemoveRunFolder(work_.Get(), folderName_, folderFd_.Get()); // the record last, still locked
    record_.Reset();
    folderFd_.Reset();
    work_.Reset();
    folder_.clear();
    folderName_.clear();
}

std::vector<FileStamp> RecordedFolders(const std::string& workFolder) {
    std::vector<FileStamp> folders;
    ForEachRunFolder(workFolder, [&folders](int workFd, const std::string& name) {
        if (const auto record = OpenRecord(workFd, name))
            folders.push_back(record->folder);
    });
    return folders;
}

bool LiesInFolder(const std::string& path, const std::vector<FileStamp>& folders) {
    for (std::string folder = DirectoryPart(path); folder.size() > 1;
         folder = DirectoryPart(folder.substr(0, folder.size() - 1))) {
        const auto seen = Examine(AT_FDCWD, folder.c_str(), 0);
        if (!seen)
            continue;
        for (const FileStamp& stamp : folders)
            if (seen->stamp.device == stamp.device && seen->stamp.inode == stamp.inode)
                return true;
    }
    return false;
}

namespace {

// A run killed between making its folder and its record, or between
// removing its record and its folder, leaves an empty folder no record
// lists. One of this user's that has been empty for a while is no starting
// run's (a run writes its record at once), and rmdir takes only an empty one.
constexpr time_t EmptyFolderSeconds = 60;

void RemoveEmptyRunFolder(int workFd, const std::string& name) {
    struct stat info {};
    if (fstatat(workFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid() || time(nullptr) - info.st_mtime < EmptyFolderSeconds)
        return;
    (void)unlinkat(workFd, name.c_str(), AT_REMOVEDIR); // fails on one that holds anything
}

} // namespace

void RemoveLeftoversOfEndedRuns(const std::string& workFolder,
                                const std::vector<std::string>& kept) {
    ForEachRunFolder(workFolder, [&](int workFd, const std::string& name) {
        auto record = OpenRecord(workFd, name);
        if (!record) {
            RemoveEmptyRunFolder(workFd, name);
            return;
        }
        // A run that lives holds its record's lock.
        if (flock(record->fd.Get(), LOCK_EX | LOCK_NB) != 0)
            return;
        if (std::any_of(kept.begin(), kept.end(), [&record](const std::string& path) {
                return LiesInFolder(path, {record->folder});
            }))
            return;
        for (const auto& [path, stamp] : record->files)
            if (HoldsMadeFile(path, stamp))
                unlink(path.c_str());
        RemoveRunFolder(workFd, name, record->folderFd.Get());
    });
}

} // namespace tarvex
