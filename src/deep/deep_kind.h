// What an entry holds, for the deep mode: a ZIP-family archive, a gzip
// file, a PNG or a JPEG image, told by its first bytes.
#pragma once

#include <string_view>

namespace tarvex {

enum class DeepKind { None, Zip, Gzip, Png, Jpeg };

// The kind of `content` by its first bytes: a ZIP local header (PK 3 4),
// gzip 1f 8b 08, the PNG signature, a JPEG start of image (FF D8 FF).
DeepKind DeepKindOf(std::string_view content);

// How the log and --json name a kind: "ZIP", "GZ", "PNG", "JPEG" ("" for None).
std::string_view DeepKindName(DeepKind kind);

} // namespace tarvex
