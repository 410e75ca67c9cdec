// The smallest verified form of each Deflate stream of a gzip or PNG file:
// the built-in engines' candidates for it, each decoded and compared with
// the stream's content, the file's own where none is smaller; on equal
// sizes the earlier in tie order (the file's own first).
#pragma once

#include "candidates/stream_candidates.h"
#include "streams/stream_container.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The label of a stream kept as the file holds it.
inline constexpr std::string_view OriginalStreamLabel = "ORG";

struct ChosenStreams {
    std::vector<std::string> streams; // raw Deflate, one for each stream of the file
    std::vector<std::string> labels;  // the engine that made each, "ORG" for the file's own
    // A PNG's: what each stream decodes to, empty where it is the file's own
    // content, and the filter strategy that made it ("KEEP" for the file's).
    std::vector<std::string> contents;
    std::vector<std::string> filters;
};

// Looks at how the engines ended with each stream; false ends the choice.
using StreamWatch = std::function<bool(const StreamCandidates&)>;

// For each stream of `file` the smallest of the engines' candidates that
// both decoders decode to its content, the file's own where none is
// smaller; a PNG's rows are also filtered anew as `png` says and the
// finalists packed. False when `carryOn` ended the work (nothing chosen is
// whole).
bool ChooseSmallestStreams(const StreamCandidateOptions& options, const PngOptions& png,
                           std::string_view bytes, const StreamContainer& file,
                           const StreamWatch& carryOn, ChosenStreams& chosen);

} // namespace tarvex
