// Re-codes arbitrary bytes as a JPEG file. Nothing may crash, leak or run
// away with memory; a result must be smaller and hold the same coefficients
// and segments; a file that reads is the same as itself, and its first half
// never the same as it.
#include "jpeg/jpeg_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvex;
    const std::string_view jpeg(reinterpret_cast<const char*>(data), size);
    JpegProblem problem = JpegProblem::None;
    const auto optimised = OptimiseJpeg(jpeg, &problem);
    if (optimised.has_value() != (problem == JpegProblem::None))
        abort();
    if (optimised && (optimised->size() >= jpeg.size() || !SameJpegCoefficients(jpeg, *optimised)))
        abort();
    const bool readable = problem == JpegProblem::None || problem == JpegProblem::NotSmaller;
    if (readable && !SameJpegCoefficients(jpeg, jpeg))
        abort();
    if (readable && SameJpegCoefficients(jpeg, jpeg.substr(0, size / 2)))
        abort();
    return 0;
}
