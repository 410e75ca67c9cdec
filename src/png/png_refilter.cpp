/*
 * Ranks ways of filtering one PNG stream's rows by how small a fast Deflate packs them. The file's
 * own filtered bytes always go in first. The rows are then unfiltered to raw pixels, and each
 * strategy of the level refilters them. One libdeflate compressor measures every result.
 * RankStreamFilterings first reads the header and the stream's row layout, and falls back to the
 * file's own content alone when either is missing. FinalistsFor says how many ranked results later
 * stages take further.
 */
#include "png/png_refilter.h"

#include "png/filter_strategies.h"
#include "png/png_filters.h"

#include <algorithm>
#include <libdeflate.h>
#include <memory>

namespace tarvex {

namespace {

// The libdeflate level used only to measure and rank the filterings; its compressed output is
// discarded.
constexpr int FastLevel = 5;

// Deleter that lets the unique_ptr free the compressor on every return path of RankFilterings.
struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

// Keep yields no strategies, so only the file's own filtering is ranked. Choose and All try the
// same nine strategies and differ only in FinalistsFor's counts.
std::vector<FilterStrategy> StrategiesFor(PngFilterLevel level) {
    using enum FilterStrategy;
    switch (level) {
    case PngFilterLevel::Keep:
        return {};
    case PngFilterLevel::Few:
        return {None, Sub, Up, Average, Paeth, MinSum};
    case PngFilterLevel::Choose:
    case PngFilterLevel::All:
        return {None, Sub, Up, Average, Paeth, MinSum, Entropy, Bigram, Trial};
    }
    // Reached only for a value outside the enum.
    return {};
}

// With no compressor, every filtering measures as its content length. Filtered rows all have the
// same length, so the sizes tie and the stable sort keeps KEEP first.
std::size_t FastSize(libdeflate_compressor* compressor, std::string_view content) {
    if (compressor == nullptr)
        return content.size();
    // The compress bound guarantees room, so a zero result is a failure, which falls back to the
    // uncompressed length.
    std::string out(libdeflate_deflate_compress_bound(compressor, content.size()), '\0');
    const std::size_t size = libdeflate_deflate_compress(compressor, content.data(), content.size(),
                                                         out.data(), out.size());
    return size == 0 ? content.size() : size;
}

} // namespace

// Returns {ranked, strong}. For example, All ranks 5 by the fast size, packs those with
// libdeflate's strongest level, and sends the best 3 to every engine.
FinalistCounts FinalistsFor(PngFilterLevel level) {
    switch (level) {
    case PngFilterLevel::Keep:
    case PngFilterLevel::Few:
        return {1, 1};
    case PngFilterLevel::Choose:
        return {2, 1};
    case PngFilterLevel::All:
        return {5, 3};
    }
    return {1, 1};
}

std::vector<FilteredRows> RankFilterings(std::string_view content, const PngRows& rows,
                                         PngFilterLevel level, std::size_t keep) {
    std::vector<FilteredRows> ranked;
    // Entry zero is the file's own filtering. Its fastSize stays 0 on the early returns.
    ranked.push_back({std::string(KeptFiltersLabel), std::string(content), 0});
    std::string pixels;
    if (level == PngFilterLevel::Keep || content.size() > MostRefilteredContent ||
        !UnfilterRows(content, rows, pixels))
        return ranked;
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(FastLevel));
    // Measured with the same compressor as the strategies, so the original competes on equal
    // terms.
    ranked.front().fastSize = FastSize(compressor.get(), content);
    for (const FilterStrategy strategy : StrategiesFor(level)) {
        std::string filtered = FilterWith(strategy, pixels, rows);
        // Identical bytes are not packed twice, e.g. None on a file already filtered with None.
        const bool seen = std::any_of(ranked.begin(), ranked.end(),
                                      [&](const FilteredRows& r) { return r.content == filtered; });
        if (seen)
            continue;
        const std::size_t size = FastSize(compressor.get(), filtered);
        ranked.push_back({std::string(StrategyName(strategy)), std::move(filtered), size});
        // Ties keep the earlier: the file's own filters first.
        std::stable_sort(
            ranked.begin(), ranked.end(),
            [](const FilteredRows& a, const FilteredRows& b) { return a.fastSize < b.fastSize; });
        // Trims after each insert. With keep 2: KEEP 900, then Sub 850 gives [Sub, KEEP]. Up 950
        // then sorts last and is popped. A keep of 0 acts as 1.
        if (ranked.size() > std::max<std::size_t>(keep, 1))
            ranked.pop_back();
    }
    return ranked;
}

std::vector<FilteredRows> RankStreamFilterings(std::string_view bytes, const PngFile& file,
                                               std::size_t s, PngFilterLevel level,
                                               std::size_t keep) {
    const std::string_view content = file.streams[s].content;
    const auto header = ReadPngHeader(bytes, file);
    const auto rows = header ? StreamRows(bytes, file, *header, s) : std::nullopt;
    if (!rows)
        return {{std::string(KeptFiltersLabel), std::string(content), 0}};
    return RankFilterings(content, *rows, level, keep);
}

} // namespace tarvex
