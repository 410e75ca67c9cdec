/*
 * Buffers writes to a descriptor that was created exclusively or adopted, in pieces of up to 1
 * MiB, and keeps position_ as the count of bytes accepted, buffered or not. WriteAt, Truncate,
 * Sync and Close flush first, so the file holds every accepted byte before it is patched, cut,
 * synced or closed; while failed_ is set, Write and Flush return false.
 */
#include "zip/output_file.h"

#include "foundation/fd_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarvex {

namespace {

constexpr std::size_t BufferSize = 1 << 20;

} // namespace

bool OutputFile::Create(const std::string& path) {
    fd_.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    position_ = 0;
    failed_ = !fd_;
    buffer_.clear();
    buffer_.reserve(BufferSize);
    return !failed_;
}

bool OutputFile::Adopt(UniqueFd fd) {
    fd_ = std::move(fd);
    position_ = 0;
    failed_ = !fd_;
    buffer_.clear();
    buffer_.reserve(BufferSize);
    return !failed_;
}

bool OutputFile::Write(const void* data, std::size_t size) {
    if (failed_)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (buffer_.size() + size > BufferSize) {
        if (!Flush())
            return false;
        // With 900 KiB buffered, 200 KiB more flushes and is then buffered; 2 MiB flushes and is
        // written straight to the descriptor.
        if (size >= BufferSize) {
            if (!WriteAll(fd_.Get(), bytes, size))
                return Fail();
            position_ += size;
            return true;
        }
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    position_ += size;
    return true;
}

bool OutputFile::WriteAt(std::uint64_t position, std::string_view bytes) {
    if (!Flush())
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = pwrite(fd_.Get(), bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(position + done));
        if (written < 0 && errno == EINTR)
            continue;
        // A zero-byte write would repeat forever, so it counts as a failure like any error other
        // than EINTR.
        if (written <= 0)
            return Fail();
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool OutputFile::Truncate(std::uint64_t size) {
    if (!Flush())
        return false;
    // Seeking to the new size makes later Write calls continue at the cut, in step with position_.
    if (ftruncate(fd_.Get(), static_cast<off_t>(size)) != 0 ||
        lseek(fd_.Get(), static_cast<off_t>(size), SEEK_SET) < 0)
        return Fail();
    position_ = size;
    return true;
}

bool OutputFile::Flush() {
    if (failed_ || !fd_)
        return Fail();
    if (!buffer_.empty() && !WriteAll(fd_.Get(), buffer_.data(), buffer_.size()))
        return Fail();
    buffer_.clear();
    return true;
}

bool OutputFile::Sync() {
    return Flush() && (fsync(fd_.Get()) == 0 || Fail());
}

bool OutputFile::Close() {
    const bool ok = Flush();
    // Release hands the descriptor over before close, so it is not closed twice, and a close error
    // is reported even when the flush succeeded.
    if (fd_ && ::close(fd_.Release()) != 0)
        return Fail();
    return ok;
}

} // namespace tarvex
