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

// open(2) for reading that leaves the file's access time as it is where this
// user may ask so (the file's owner, or the administrator), and opens it
// plainly elsewhere: reading an archive to weigh or test it is no use of it,
// and the time the replacement keeps is the one it had before.
int OpenToRead(const std::string& path, int flags);

// The whole of a regular file expected to hold `size` bytes, opened without
// following a link. False when it cannot be read or its size is not `size`
// (it grew or shrank meanwhile).
bool ReadWholeFile(const std::string& path, std::uint64_t size, std::string& content);

} // namespace tarvex
