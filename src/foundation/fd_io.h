// Reads and whole writes on a file descriptor, retried after interruptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace tarvex {

bool WriteAll(int fd, const void* data, std::size_t size);

// One read(2): the bytes read, 0 at the end of the file, -1 on an error.
ssize_t ReadSome(int fd, void* buffer, std::size_t size);

// The whole of a regular file expected to hold `size` bytes, opened without
// following a link. False when it cannot be read or its size is not `size`
// (it grew or shrank meanwhile).
bool ReadWholeFile(const std::string& path, std::uint64_t size, std::string& content);

} // namespace tarvex
