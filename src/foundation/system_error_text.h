// The system's own text for an errno, as strerror gives it in the locale of
// messages ("No such file or directory", "权限不够").
#pragma once

#include <string>

namespace tarvex {

std::string SystemErrorText(int error);

} // namespace tarvex
