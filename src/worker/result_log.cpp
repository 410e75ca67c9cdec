#include "worker/result_log.h"

#include "foundation/fd_io.h"
#include "string_table.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace tarvex {

namespace {

// NAME.k.gz, the k-th older log.
std::string RotatedName(int k) {
    return std::string(LoadText(IDS_LOG_FILE)) + "." + std::to_string(k) + ".gz";
}

// The whole of `source` gzip-compressed into `target`; false on any failure.
bool CompressInto(int source, int target) {
    gzFile out = gzdopen(dup(target), "wb9");
    if (!out)
        return false;
    std::vector<char> buffer(1 << 16);
    off_t offset = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = pread(source, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        offset += got;
        if (gzwrite(out, buffer.data(), static_cast<unsigned>(got)) != got) {
            ok = false;
            break;
        }
    }
    return gzclose(out) == Z_OK && ok && fsync(target) == 0;
}

std::string LocalTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return text;
}

} // namespace

bool ResultLog::Open(const std::string& folder, std::uint64_t sizeCap, int kept) {
    sizeCap_ = sizeCap;
    kept_ = std::max(1, kept);
    folder_.Reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder_.Valid() && OpenByName();
}

bool ResultLog::OpenByName() {
    // Not blocking on a FIFO in the log's place; only a plain file is taken.
    fd_.Reset(openat(folder_.Get(), LoadText(IDS_LOG_FILE).data(),
                     O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat status {};
    if (IsOpen() && (fstat(fd_.Get(), &status) != 0 || !S_ISREG(status.st_mode)))
        fd_.Reset();
    return IsOpen();
}

bool ResultLog::StillNamed() const {
    struct stat own {};
    struct stat named {};
    return fstat(fd_.Get(), &own) == 0 &&
           fstatat(folder_.Get(), LoadText(IDS_LOG_FILE).data(), &named, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

std::string ResultLog::Stamped(std::string_view text, std::string_view stamp) {
    std::string stamped;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && c != '\n')
            stamped += stamp;
        stamped += c;
        lineStart = c == '\n';
    }
    return stamped;
}

void ResultLog::WriteEntry(const std::string& text) {
    const std::string line = Stamped(text, LocalTimeStamp()) + "\n";
    // Another run may rotate the log between our open and our lock: the
    // entry goes to the file the name holds once we hold its lock. A few
    // tries; then the entry goes where it can rather than nowhere.
    for (int attempt = 0; attempt < 4 && IsOpen(); ++attempt) {
        const bool locked = flock(fd_.Get(), LOCK_EX) == 0;
        if (locked && attempt < 3 && !StillNamed()) {
            flock(fd_.Get(), LOCK_UN);
            OpenByName();
            continue;
        }
        struct stat status {};
        const bool full = locked && attempt < 3 && fstat(fd_.Get(), &status) == 0 &&
                          status.st_size > 0 &&
                          static_cast<std::uint64_t>(status.st_size) + line.size() > sizeCap_;
        // When the older log cannot be kept (a folder in the way of its
        // name) the log grows on.
        if (full && Rotate()) {
            fsync(fd_.Get());
            flock(fd_.Get(), LOCK_UN);
            OpenByName();
            continue;
        }
        WriteAll(fd_.Get(), line.data(), line.size()); // a lost entry; later ones are still tried
        if (locked)
            flock(fd_.Get(), LOCK_UN);
        return;
    }
}

bool ResultLog::Rotate() {
    const int folder = folder_.Get();
    const std::string temporary =
        std::string(LoadText(IDS_LOG_FILE)) + ".rotating." + std::to_string(getpid());
    UniqueFd copy(openat(folder, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy)
        return false;
    // The renames replace whatever holds a name, a link included, and never
    // follow it; the oldest kept is replaced by the one before it.
    // Our descriptor only writes: the log is read through its name, which
    // still holds it (seen under the lock).
    const UniqueFd log(openat(folder, LoadText(IDS_LOG_FILE).data(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    bool placed = log && CompressInto(log.Get(), copy.Get());
    for (int k = kept_ - 1; placed && k >= 1; --k)
        if (renameat(folder, RotatedName(k).c_str(), folder, RotatedName(k + 1).c_str()) != 0 &&
            errno != ENOENT)
            placed = false;
    placed = placed && renameat(folder, temporary.c_str(), folder, RotatedName(1).c_str()) == 0;
    if (!placed) {
        unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    // The others find the name gone and open a new log.
    return unlinkat(folder, LoadText(IDS_LOG_FILE).data(), 0) == 0;
}

void ResultLog::Close() {
    if (IsOpen())
        fsync(fd_.Get());
    fd_.Reset();
    folder_.Reset();
}

std::string ResultLog::Escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            static constexpr char Hex[] = "0123456789abcdef";
            escaped += "\\x";
            escaped += Hex[byte >> 4];
            escaped += Hex[byte & 0x0F];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string ResultLog::SkipEntry(const std::string& status, const std::string& archivePath,
                                 const std::string& message) {
    return status + ": " + Escape(archivePath) + " -> " + message + "\n";
}

std::string ResultLog::ErrorEntry(const std::string& archivePath, const std::string& message) {
    return Shown(IDS_ERROR) + ": " + Escape(archivePath) + " -> " + message + "\n";
}

std::string ResultLog::DoneEntry(const std::string& archivePath, const std::string& savedText,
                                 const std::string& report) {
    return Escape(archivePath) + " (" + savedText + ")" + report;
}

std::string ResultLog::TotalEntry(const std::string& totalText) {
    return "\n" + totalText + "\n--------";
}

} // namespace tarvex
