// A file being written from the start, with a write buffer, its position, and
// a sticky error flag: after the first failure every call fails.
#pragma once

#include "foundation/unique_fd.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

class OutputFile {
  public:
    // Creates a new file, readable and writable by this user only. Fails when
    // the name exists in any form (file, link, FIFO): nothing of another's is
    // ever reused, truncated, or written through.
    bool Create(const std::string& path);
    // Writes into a new, empty file made beforehand, open for writing.
    bool Adopt(UniqueFd fd);
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // Writes bytes at an earlier position (flushing first).
    bool WriteAt(std::uint64_t position, std::string_view bytes);
    bool Truncate(std::uint64_t size);
    bool Flush();
    bool Sync();
    bool Close();

    std::uint64_t Position() const { return position_; }
    bool Failed() const { return failed_; }

  private:
    bool Fail() {
        failed_ = true;
        return false;
    }

    UniqueFd fd_;
    std::vector<unsigned char> buffer_;
    std::uint64_t position_ = 0;
    bool failed_ = false;
};

} // namespace tarvex
