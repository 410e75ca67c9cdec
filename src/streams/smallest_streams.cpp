#include "streams/smallest_streams.h"

#include "deflate/stream_check.h"

#include <algorithm>
#include <utility>

namespace tarvex {

bool ChooseSmallestStreams(const StreamCandidateOptions& options, std::string_view bytes,
                           const StreamContainer& file, const StreamWatch& carryOn,
                           ChosenStreams& chosen) {
    for (std::size_t i = 0; i < file.Count(); ++i) {
        const std::string_view content = file.Content(i);
        const std::string_view original = file.Original(bytes, i);
        StreamCandidates candidates = MakeStreamCandidates(options, content, original);
        if (!carryOn(candidates))
            return false;
        // The smallest wins; on equal sizes the first in tie order.
        std::stable_sort(candidates.made.begin(), candidates.made.end(),
                         [](const StreamCandidate& a, const StreamCandidate& b) {
                             return TieRankOf(a.kind) < TieRankOf(b.kind);
                         });
        std::string label(OriginalStreamLabel);
        std::string smallest(original);
        for (StreamCandidate& candidate : candidates.made)
            if (candidate.stream.size() < smallest.size() &&
                InflatesTo(candidate.stream, reinterpret_cast<const unsigned char*>(content.data()),
                           content.size())) {
                label = candidate.label;
                smallest = std::move(candidate.stream);
            }
        chosen.labels.push_back(std::move(label));
        chosen.streams.push_back(std::move(smallest));
    }
    return true;
}

} // namespace tarvex
