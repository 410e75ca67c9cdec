// Reads and whole writes on a file descriptor, retried after interruptions.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace tarvex {

bool WriteAll(int fd, const void* data, std::size_t size);

// One read(2): the bytes read, 0 at the end of the file, -1 on an error.
ssize_t ReadSome(int fd, void* buffer, std::size_t size);

} // namespace tarvex
