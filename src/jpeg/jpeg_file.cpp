#include "jpeg/jpeg_file.h"

namespace tarvex {

bool LooksLikeJpeg(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 &&
           static_cast<unsigned char>(bytes[2]) == 0xFF;
}

std::optional<std::string> OptimiseJpeg(std::string_view, JpegProblem* problem) {
    if (problem)
        *problem = JpegProblem::Unsupported;
    return std::nullopt;
}

bool SameJpegCoefficients(std::string_view, std::string_view) {
    return false;
}

} // namespace tarvex
