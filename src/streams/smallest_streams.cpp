#include "streams/smallest_streams.h"

#include "deflate/stream_check.h"
#include "foundation/parallel_for.h"
#include "png/png_refilter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace tarvex {

namespace {

// The smallest candidate of `made` that decodes to `content`, when smaller
// than `smallest`; on equal sizes the earlier in tie order.
void TakeSmaller(std::vector<StreamCandidate>& made, std::string_view content,
                 std::string_view filter, std::string& label, std::string& smallest,
                 std::string& chosenContent, std::string& chosenFilter) {
    std::stable_sort(made.begin(), made.end(),
                     [](const StreamCandidate& a, const StreamCandidate& b) {
                         return TieRankOf(a.kind) < TieRankOf(b.kind);
                     });
    for (StreamCandidate& candidate : made)
        if (candidate.stream.size() < smallest.size() &&
            InflatesTo(candidate.stream, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size())) {
            label = candidate.label;
            smallest = std::move(candidate.stream);
            chosenContent = content;
            chosenFilter = filter;
        }
}

struct Finalist {
    const FilteredRows* rows = nullptr;
    std::vector<StreamCandidate> made; // libdeflate's, when ranked by it
};

std::size_t LibdeflateSize(const Finalist& finalist) {
    return finalist.made.empty() ? SIZE_MAX : finalist.made.front().stream.size();
}

// Within a hundredth of the best by libdeflate.
constexpr std::size_t KeptCloseShare = 100;

// The rows filtered anew as the level asks, ranked by a fast Deflate, the
// first ones packed by libdeflate's strongest level and the best of those
// by every engine. False when `carryOn` ended the work.
bool ChoosePngStream(const StreamCandidateOptions& options, const PngOptions& png,
                     std::string_view bytes, const StreamContainer& file, std::size_t i,
                     const StreamWatch& carryOn, ChosenStreams& chosen) {
    const std::string_view content = file.Content(i);
    const std::string_view original = file.Original(bytes, i);
    const FinalistCounts counts = FinalistsFor(png.filters);
    const std::vector<FilteredRows> ranked =
        RankStreamFilterings(bytes, file.png, i, png.filters, counts.ranked);
    std::vector<Finalist> finalists;
    for (const FilteredRows& rows : ranked)
        finalists.push_back({&rows, {}});
    std::size_t strong = counts.strong;
    if (finalists.size() > counts.strong) {
        StreamCandidateOptions quick = options;
        quick.libdeflate = true;
        quick.zopfli = false;
        quick.optimal = false;
        quick.blocks = false;
        quick.bytesDone = nullptr;
        for (Finalist& finalist : finalists) {
            StreamCandidates candidates =
                MakeStreamCandidates(quick, finalist.rows->content, original);
            if (!carryOn(candidates))
                return false;
            finalist.made = std::move(candidates.made);
        }
        std::stable_sort(finalists.begin(), finalists.end(),
                         [](const Finalist& a, const Finalist& b) {
                             return LibdeflateSize(a) < LibdeflateSize(b);
                         });
        // The file's own filters keep the original's blocks for the chain:
        // close behind, they are worth the strong engines too.
        const auto kept = std::find_if(finalists.begin(), finalists.end(), [](const Finalist& f) {
            return f.rows->label == KeptFiltersLabel;
        });
        if (kept != finalists.end() &&
            kept - finalists.begin() >= static_cast<std::ptrdiff_t>(counts.strong) &&
            LibdeflateSize(*kept) <= LibdeflateSize(finalists.front()) +
                                         LibdeflateSize(finalists.front()) / KeptCloseShare) {
            std::rotate(finalists.begin() + static_cast<std::ptrdiff_t>(counts.strong), kept,
                        kept + 1);
            ++strong;
        }
    }
    std::string label(OriginalStreamLabel);
    std::string smallest(original);
    std::string chosenContent(content);
    std::string chosenFilter(KeptFiltersLabel);
    for (std::size_t f = 0; f < finalists.size(); ++f) {
        const FilteredRows& rows = *finalists[f].rows;
        if (options.libdeflate)
            TakeSmaller(finalists[f].made, rows.content, rows.label, label, smallest, chosenContent,
                        chosenFilter);
        if (f >= strong)
            continue;
        StreamCandidates candidates = MakeStreamCandidates(options, rows.content, original);
        if (!carryOn(candidates))
            return false;
        TakeSmaller(candidates.made, rows.content, rows.label, label, smallest, chosenContent,
                    chosenFilter);
    }
    // Room grown for an engine's output goes before the next stream.
    smallest.shrink_to_fit();
    chosen.labels[i] = std::move(label);
    chosen.streams[i] = std::move(smallest);
    chosen.contents[i] = chosenContent == content ? std::string() : std::move(chosenContent);
    chosen.filters[i] = std::move(chosenFilter);
    return true;
}

} // namespace

bool ChooseSmallestStreams(const StreamCandidateOptions& options, const PngOptions& png,
                           std::string_view bytes, const StreamContainer& file,
                           const StreamWatch& carryOn, ChosenStreams& chosen) {
    // The streams are spread over the pool (a file of many small members
    // would otherwise run on one thread); each stream's choice is its own,
    // so the result is the same whatever the order.
    const std::size_t count = file.Count();
    const bool isPng = file.kind == StreamContainerKind::Png;
    chosen.labels.assign(count, std::string(OriginalStreamLabel));
    chosen.streams.assign(count, std::string());
    if (isPng) {
        chosen.contents.assign(count, std::string());
        chosen.filters.assign(count, std::string(KeptFiltersLabel));
    }
    std::mutex watching;
    std::atomic<bool> ended{false};
    const StreamWatch watched = [&](const StreamCandidates& candidates) {
        const std::lock_guard lock(watching);
        if (ended.load() || !carryOn(candidates)) {
            ended = true;
            return false;
        }
        return true;
    };
    ParallelFor(
        count, ThreadsOrEveryProcessor(options.threads),
        [&](std::size_t i) {
            if (isPng) {
                ChoosePngStream(options, png, bytes, file, i, watched, chosen);
                return;
            }
            const std::string_view content = file.Content(i);
            const std::string_view original = file.Original(bytes, i);
            StreamCandidates candidates = MakeStreamCandidates(options, content, original);
            if (!watched(candidates))
                return;
            std::string label(OriginalStreamLabel);
            std::string smallest(original);
            std::string unusedContent;
            std::string unusedFilter;
            TakeSmaller(candidates.made, content, {}, label, smallest, unusedContent, unusedFilter);
            smallest.shrink_to_fit();
            chosen.labels[i] = std::move(label);
            chosen.streams[i] = std::move(smallest);
        },
        [&] { return !ended.load(); });
    return !ended.load();
}

} // namespace tarvex
