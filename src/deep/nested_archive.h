// The deep mode for an archive held as an entry (a .jar in a .war, a .zip in
// a .zip): re-packed as a top-level archive is, by its own format's rules,
// its entries made deeper in turn while the depth allows.
#pragma once

#include "deep/deep_content.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// `archive` rebuilt with each entry's smallest form: the entries in their
// order with their headers (but for the data's own fields), its leading
// bytes and comment; a stored entry stays stored; entries something in the
// archive vouches for stay byte for byte. Nothing when it does not read, its
// format forbids rebuilding or nothing is smaller.
std::optional<std::string> DeepenArchive(std::string_view archive, const DeepOptions& options);

// True when both read as archives with the same entries in the same order,
// the same headers but for the data's own fields, and each entry's content
// the same, or the same by its own kind one level down.
bool SameArchiveContent(std::string_view original, std::string_view changed,
                        const DeepOptions& options);

} // namespace tarvex
