// The deep mode: an entry's content itself made smaller where its kind
// allows it without changing what it holds: a nested archive re-packed, a
// gzip member's or a PNG's Deflate streams re-packed, a JPEG's Huffman
// coding made optimal. Every new content is checked against the old one by
// its kind's rules before it is given out.
#pragma once

#include "candidates/stream_candidates.h"
#include "deep/deep_kind.h"
#include "deep/named_entries.h"
#include "png/png_options.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

struct DeepOptions {
    // The engines for every Deflate stream, with the stop, the pause, the
    // deadline and the progress they look at.
    StreamCandidateOptions streams;
    // What may change in a PNG beside its streams.
    PngOptions png;
    // How many archive levels below this content may still be opened: an
    // archive entry of an archive entry needs 2.
    unsigned depth = 2;
    // Content (and an archive entry's or a stream's decoded content) larger
    // than this is left as it is.
    std::uint64_t maxContent = 64u << 20;
    // A folder of the run's scratch where nested archives are worked on;
    // each call makes its own files there (O_EXCL) and removes them.
    std::string scratchFolder;
    // The texts of the archives around the content, for the digests of a
    // nested archive's entries (NamedEntries::inside of the archive that
    // holds it); none at the top.
    std::shared_ptr<const InheritedTexts> around;
};

// `content` of `kind` made smaller and checked with SameDeepContent; nothing
// when it cannot be made smaller, is damaged, too large or too deep, or on a
// stop or the deadline.
// A PNG's note, when `png` is given: the filter strategy of each stream
// and the reduction that made the content.
struct PngNote {
    std::vector<std::string> filters;
    std::string reduction;
};

std::optional<std::string> DeepenContent(DeepKind kind, std::string_view content,
                                         const DeepOptions& options, PngNote* png = nullptr);

// True when `changed` holds what `original` holds by the rules of `kind`:
// an archive the same entries, names, order and headers but for the data's
// own fields, each entry the same content (or the same by its own kind); a
// gzip file the same members, headers and decompressed bytes; a PNG the same
// chunks and decompressed image data; a JPEG the same coefficients and
// marker segments.
bool SameDeepContent(DeepKind kind, std::string_view original, std::string_view changed,
                     const DeepOptions& options);

} // namespace tarvex
