#include "worker/result_log.h"

#include "foundation/fd_io.h"
#include "foundation/path_utils.h"
#include "string_table.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarvex {

bool ResultLog::Open(const std::string& folder) {
    const std::string path = JoinPath(folder, LoadText(IDS_LOG_FILE));
    fd_.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    return IsOpen();
}

void ResultLog::WriteEntry(const std::string& text) {
    if (!IsOpen())
        return;
    const std::string line = text + "\n";
    const bool locked = flock(fd_.Get(), LOCK_EX) == 0;
    WriteAll(fd_.Get(), line.data(), line.size()); // a lost entry; later ones are still tried
    if (locked)
        flock(fd_.Get(), LOCK_UN);
}

void ResultLog::Close() {
    if (IsOpen())
        fsync(fd_.Get());
    fd_.Reset();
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
