/*
 * Wraps a gzip file or a PNG behind one list of Deflate streams and dispatches each call on `kind`
 * to the member that was read; the other member stays unused. The calls run in this order:
 * ReadStreamContainer, then ReduceStreamContainer for a PNG if wanted, then ChooseSmallestStreams,
 * then Rebuild with the chosen streams (and a PNG's new contents), and finally RebuiltMatches on
 * the result. A candidate stream replaces the file's own only after InflatesTo confirms it decodes
 * to the content it stands for.
 */
#include "deep/stream_container.h"

#include "deflate/stream_check.h"
#include "png/png_pixels.h"
#include "png/png_reduce.h"
#include "png/png_refilter.h"
#include "string_table.h"

#include <algorithm>
#include <utility>

namespace tarvex {

// Content, Original and Name take indexes below this count and do not check them.
std::size_t StreamContainer::Count() const {
    return kind == StreamContainerKind::Gzip ? gzip.members.size() : png.streams.size();
}

std::string_view StreamContainer::Content(std::size_t i) const {
    return kind == StreamContainerKind::Gzip ? gzip.members[i].content : png.streams[i].content;
}

std::string_view StreamContainer::Original(std::string_view bytes, std::size_t i) const {
    if (kind == StreamContainerKind::Png)
        return png.streams[i].raw;
    const GzipMember& member = gzip.members[i];
    // A gzip member's stream is cut from `bytes` by its recorded offsets, so `bytes` must be the
    // same buffer the file was read from.
    return bytes.substr(member.streamStart, member.streamEnd - member.streamStart);
}

std::string StreamContainer::Name(std::size_t i) const {
    if (kind == StreamContainerKind::Gzip)
        return "gzip #" + std::to_string(i + 1);
    if (!png.streams[i].frameData)
        return "IDAT";
    // Frames are numbered by counting the frame-data streams before i: for IDAT, fdAT, fdAT,
    // stream 2 is named "fdAT #2".
    std::size_t frame = 0;
    for (std::size_t s = 0; s < i; ++s)
        frame += png.streams[s].frameData ? 1 : 0;
    return "fdAT #" + std::to_string(frame + 1);
}

std::string StreamContainer::Rebuild(std::string_view bytes,
                                     const std::vector<std::string>& streams,
                                     const std::vector<std::string>& contents) const {
    if (kind == StreamContainerKind::Gzip)
        return RebuildGzip(bytes, gzip, streams);
    // An empty `contents` rebuilds from the rows as read; otherwise a copy of the PNG carrying
    // those contents is made first, and `png` itself is left unchanged.
    return contents.empty() ? RebuildPng(bytes, png, streams)
                            : RebuildPng(bytes, WithContents(png, contents), streams);
}

int GzipProblemText(GzipProblem problem) {
    switch (problem) {
    case GzipProblem::None:
        return 0;
    case GzipProblem::NotGzip:
        return IDS_GZIP_NOT_GZIP;
    case GzipProblem::Unsupported:
        return IDS_GZIP_UNSUPPORTED;
    case GzipProblem::Bgzf:
        return IDS_GZIP_BGZF;
    case GzipProblem::Truncated:
        return IDS_GZIP_TRUNCATED;
    case GzipProblem::Damaged:
        return IDS_GZIP_DAMAGED;
    case GzipProblem::TrailingData:
        return IDS_GZIP_TRAILING;
    case GzipProblem::TooLarge:
        return IDS_CONTENT_TOO_LARGE;
    }
    // Reached only for a value outside the listed cases, which is then reported as damage.
    return IDS_GZIP_DAMAGED;
}

int PngProblemText(PngProblem problem) {
    switch (problem) {
    case PngProblem::None:
        return 0;
    case PngProblem::NotPng:
        return IDS_PNG_NOT_PNG;
    case PngProblem::Truncated:
        return IDS_PNG_TRUNCATED;
    case PngProblem::BadCrc:
        return IDS_PNG_BAD_CRC;
    case PngProblem::AfterIend:
        return IDS_PNG_AFTER_IEND;
    case PngProblem::BadStream:
        return IDS_PNG_BAD_STREAM;
    case PngProblem::TooLarge:
        return IDS_CONTENT_TOO_LARGE;
    }
    // Reached only for a value outside the listed cases, which is then reported as a bad stream.
    return IDS_PNG_BAD_STREAM;
}

// The caller sets file.kind first, since it decides which reader runs and which member gets
// filled.
int ReadStreamContainer(std::string_view bytes, std::uint64_t maxContent, StreamContainer& file) {
    if (file.kind == StreamContainerKind::Gzip)
        return GzipProblemText(ReadGzip(bytes, maxContent, file.gzip));
    return PngProblemText(ReadPng(bytes, maxContent, file.png));
}

bool RebuiltMatches(std::string_view bytes, const StreamContainer& file, std::string_view rebuilt,
                    std::uint64_t maxContent, bool pixelFormatMayChange) {
    StreamContainer again;
    again.kind = file.kind;
    // `again` takes the kind of `file`, so a rebuilt gzip is never read as a PNG; any problem
    // reading it rejects the rebuild.
    if (ReadStreamContainer(rebuilt, maxContent, again) != 0)
        return false;
    if (file.kind == StreamContainerKind::Gzip)
        return SameGzipButStreams(bytes, file.gzip, rebuilt, again.gzip);
    // Either comparison of the chunks may pass, but the pixel comparison must pass in both cases.
    return (SamePngButImageData(bytes, file.png, rebuilt, again.png) ||
            (pixelFormatMayChange && SamePngButPixelFormat(bytes, file.png, rebuilt, again.png))) &&
           SamePngPixels(bytes, file.png, rebuilt, again.png);
}

std::string ReduceStreamContainer(const PngOptions& png, std::string_view bytes,
                                  const StreamContainer& file, std::uint64_t maxContent,
                                  std::string& reducedBytes, StreamContainer& reduced) {
    // The three outcomes let a caller tell gzip (empty label), no reduction and a reduction apart;
    // `reducedBytes` and `reduced` are written only for a reduction.
    if (file.kind != StreamContainerKind::Png)
        return {};
    if (!png.reduce)
        return std::string(NoReductionLabel);
    std::optional<PngReduced> smaller = ReducePng(bytes, file.png);
    if (!smaller)
        return std::string(NoReductionLabel);
    StreamContainer again;
    again.kind = StreamContainerKind::Png;
    // Its own check comes at the end, with the file made of it.
    if (ReadStreamContainer(smaller->bytes, maxContent, again) != 0)
        return std::string(NoReductionLabel);
    // The outputs are moved in only after the reread succeeds, so a failed reread leaves them as
    // they were.
    reducedBytes = std::move(smaller->bytes);
    reduced = std::move(again);
    return smaller->label;
}

namespace {

// The smallest candidate of `made` that decodes to `content`, when smaller
// than `smallest`.
void TakeSmaller(std::vector<StreamCandidate>& made, std::string_view content,
                 std::string_view filter, std::string& label, std::string& smallest,
                 std::string& chosenContent, std::string& chosenFilter) {
    // The strict comparison keeps the earlier of two equal sizes, and `smallest` carries over
    // between calls, so each candidate must beat the best so far, the original included. The
    // decode check uses this filtering's content, which is why that content is recorded together
    // with the stream.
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
    // SIZE_MAX for a finalist that was not packed quickly, so such finalists sort last.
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
    // The number of leading finalists that get every engine; it may grow by one below.
    std::size_t strong = counts.strong;
    // With no more finalists than strong slots, every finalist gets every engine and the quick
    // ranking is skipped, which leaves each `made` empty.
    if (finalists.size() > counts.strong) {
        // The quick pass packs with libdeflate alone, without the zopfli and block engines, and
        // with no progress counter.
        StreamCandidateOptions quick = options;
        quick.libdeflate = true;
        quick.zopfli = false;
        quick.blocks = false;
        quick.bytesDone = nullptr;
        for (Finalist& finalist : finalists) {
            StreamCandidates candidates =
                MakeStreamCandidates(quick, finalist.rows->content, original);
            if (!carryOn(candidates))
                return false;
            finalist.made = std::move(candidates.made);
        }
        // The sort is stable, so finalists of equal quick size keep the order that
        // RankStreamFilterings gave them.
        std::stable_sort(finalists.begin(), finalists.end(),
                         [](const Finalist& a, const Finalist& b) {
                             return LibdeflateSize(a) < LibdeflateSize(b);
                         });
        // The file's own filters keep the original's blocks for the chain:
        // close behind, they are worth the strong engines too.
        const auto kept = std::find_if(finalists.begin(), finalists.end(), [](const Finalist& f) {
            return f.rows->label == KeptFiltersLabel;
        });
        // Example: a best quick size of 10000 lets the kept filtering be at most 10000 + 10000/100
        // = 10100 bytes. It must also sit past the strong slots, because otherwise it gets every
        // engine anyway.
        if (kept != finalists.end() &&
            kept - finalists.begin() >= static_cast<std::ptrdiff_t>(counts.strong) &&
            LibdeflateSize(*kept) <= LibdeflateSize(finalists.front()) +
                                         LibdeflateSize(finalists.front()) / KeptCloseShare) {
            // Moves the kept filtering into the first slot after the strong ones and shifts the
            // rest back by one; the raised count then takes it in.
            std::rotate(finalists.begin() + static_cast<std::ptrdiff_t>(counts.strong), kept,
                        kept + 1);
            ++strong;
        }
    }
    // The starting choice is the file's own stream with its own rows, so only a smaller, verified
    // candidate replaces it.
    std::string label(OriginalStreamLabel);
    std::string smallest(original);
    std::string chosenContent(content);
    std::string chosenFilter(KeptFiltersLabel);
    for (std::size_t f = 0; f < finalists.size(); ++f) {
        const FilteredRows& rows = *finalists[f].rows;
        // When the full options also use libdeflate, the quick results are reused as candidates,
        // so every finalist competes and not only the strong ones.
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
    chosen.labels.push_back(std::move(label));
    chosen.streams.push_back(std::move(smallest));
    // Left empty when the chosen rows equal the file's own, which Rebuild reads as no change to
    // that stream's content.
    chosen.contents.push_back(chosenContent == content ? std::string() : std::move(chosenContent));
    chosen.filters.push_back(std::move(chosenFilter));
    return true;
}

} // namespace

bool ChooseSmallestStreams(const StreamCandidateOptions& options, const PngOptions& png,
                           std::string_view bytes, const StreamContainer& file,
                           const StreamWatch& carryOn, ChosenStreams& chosen) {
    // Streams are handled in order and appended, so chosen's vectors line up with the stream
    // indexes; on false they hold only the streams finished so far.
    for (std::size_t i = 0; i < file.Count(); ++i) {
        if (file.kind == StreamContainerKind::Png) {
            if (!ChoosePngStream(options, png, bytes, file, i, carryOn, chosen))
                return false;
            continue;
        }
        // A gzip member has a single content and no filtering to choose, so contents and filters
        // stay unfilled for gzip.
        const std::string_view content = file.Content(i);
        const std::string_view original = file.Original(bytes, i);
        StreamCandidates candidates = MakeStreamCandidates(options, content, original);
        if (!carryOn(candidates))
            return false;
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
