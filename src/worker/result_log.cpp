#include "worker/result_log.h"

#include "foundation/fd_io.h"
#include "string_table.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

namespace {

std::string RotatedName() {
    return std::string(LoadText(IDS_LOG_FILE)) + ".1";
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

bool ResultLog::Open(const std::string& folder, std::uint64_t sizeCap) {
    sizeCap_ = sizeCap;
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
        // The rename replaces whatever holds the rotated name, a link
        // included, and never follows it. When it fails (a folder in the
        // way) the log grows on.
        if (full && renameat(folder_.Get(), LoadText(IDS_LOG_FILE).data(), folder_.Get(),
                             RotatedName().c_str()) == 0) {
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
