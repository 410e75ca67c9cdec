/*
 * Thin POSIX wrappers: ReadSome and WriteAll retry a call cut short by a signal, OpenToRead falls
 * back from O_NOATIME, and ReadWholeFile uses both to read a file of known size and confirm its
 * end.
 */
#include "foundation/fd_io.h"

#include "foundation/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarvex {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as a failure, so the loop cannot spin without making progress.
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t size) {
    ssize_t got;
    do {
        got = read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

int OpenToRead(const std::string& path, int flags) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOATIME | flags);
    // O_NOATIME gives EPERM when this user may not keep the access time; any other error is
    // returned unchanged.
    return fd >= 0 || errno != EPERM ? fd : open(path.c_str(), O_RDONLY | flags);
}

bool ReadWholeFile(const std::string& path, std::uint64_t size, std::string& content) {
    UniqueFd fd(OpenToRead(path, O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return false;
    content.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ReadSome(fd.Get(), content.data() + done, content.size() - done);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    char extra;
    return ReadSome(fd.Get(), &extra, 1) == 0; // the file did not grow meanwhile
}

} // namespace tarvex
