#include "streams/smallest_streams.h"

#include "deflate/stream_check.h"
#include "foundation/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace tarvex {

bool ChooseSmallestStreams(const StreamCandidateOptions& options, std::string_view bytes,
                           const StreamContainer& file, const StreamWatch& carryOn,
                           ChosenStreams& chosen) {
    // The streams are spread over the pool (a file of many small members
    // would otherwise run on one thread); each stream's choice is its own,
    // so the result is the same whatever the order.
    const std::size_t count = file.Count();
    chosen.labels.assign(count, std::string(OriginalStreamLabel));
    chosen.streams.assign(count, std::string());
    std::mutex watching;
    std::atomic<bool> ended{false};
    ParallelFor(
        count, ThreadsOrEveryProcessor(options.threads),
        [&](std::size_t i) {
            const std::string_view content = file.Content(i);
            const std::string_view original = file.Original(bytes, i);
            StreamCandidates candidates = MakeStreamCandidates(options, content, original);
            {
                const std::lock_guard lock(watching);
                if (ended.load() || !carryOn(candidates)) {
                    ended = true;
                    return;
                }
            }
            // The smallest wins; on equal sizes the first in tie order.
            std::stable_sort(candidates.made.begin(), candidates.made.end(),
                             [](const StreamCandidate& a, const StreamCandidate& b) {
                                 return TieRankOf(a.kind) < TieRankOf(b.kind);
                             });
            std::string label(OriginalStreamLabel);
            std::string smallest(original);
            for (StreamCandidate& candidate : candidates.made)
                if (candidate.stream.size() < smallest.size() &&
                    InflatesTo(candidate.stream,
                               reinterpret_cast<const unsigned char*>(content.data()),
                               content.size())) {
                    label = candidate.label;
                    smallest = std::move(candidate.stream);
                }
            // Room grown for an engine's output goes before the next stream.
            smallest.shrink_to_fit();
            chosen.labels[i] = std::move(label);
            chosen.streams[i] = std::move(smallest);
        },
        [&] { return !ended.load(); });
    return !ended.load();
}

} // namespace tarvex
