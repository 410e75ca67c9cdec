// JPEG files re-coded without loss: the same DCT coefficients, quantisation
// tables and marker segments (APPn, ICC profile, EXIF, COM), only the
// Huffman coding made optimal for this image (as libjpeg-turbo's lossless
// transcoding does it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// Why a JPEG is left as it is; None when it was re-coded.
enum class JpegProblem {
    None,
    NotJpeg,      // no start-of-image marker, or it does not decode
    Unsupported,  // arithmetic coding, or a kind the re-coder does not take
    TrailingData, // bytes after the end-of-image marker
    NotSmaller,   // re-coded, but no smaller than it was
};

// True when `bytes` begins like a JPEG file (FF D8 FF).
bool LooksLikeJpeg(std::string_view bytes);

// `jpeg` with optimal Huffman tables (and progressive coding where that is
// smaller), every marker segment but the coding's own kept; nothing (and
// the reason in `problem`) when it cannot be made smaller. The result has
// passed SameJpegCoefficients against `jpeg`.
std::optional<std::string> OptimiseJpeg(std::string_view jpeg, JpegProblem* problem = nullptr);

// True when both decode to the same image: the same frame (size, components,
// sampling, quantisation tables) and the same DCT coefficients in every
// block, and the same marker segments (APPn, COM) in the same order.
bool SameJpegCoefficients(std::string_view original, std::string_view changed);

} // namespace tarvex
