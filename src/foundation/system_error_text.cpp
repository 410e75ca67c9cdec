#include "foundation/system_error_text.h"

#include <cstring>

namespace tarvex {

std::string SystemErrorText(int error) {
    char buffer[256] = {};
    // The GNU strerror_r: the text may be a static one instead of the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

} // namespace tarvex
