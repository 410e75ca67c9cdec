// Whole writes to a file descriptor, retried after interruptions.
#pragma once

#include <cstddef>

namespace tarvex {

bool WriteAll(int fd, const void* data, std::size_t size);

} // namespace tarvex
