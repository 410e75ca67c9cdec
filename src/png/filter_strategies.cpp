/*
 * Turns unfiltered scanlines into PNG filtered scanlines, each preceded by its type byte. A fixed
 * strategy hands a run of identical type bytes to FilterRows. The adaptive strategies go through
 * PerRow, which filters every row with all five types and lets a pick function, Lowest over some
 * score, choose one. The bigram and trial scores keep state from row to row, so their objects live
 * for the whole call and rows are scored in order. The trial stream also takes each chosen row, so
 * later costs are measured after it.
 */
#include "png/filter_strategies.h"

#include "png/png_filters.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>
#include <zlib.h>

namespace tarvex {

namespace {

using Row = std::vector<unsigned char>;

// Reads each byte as a signed difference and adds its magnitude, so bytes near 0 or 255 score low:
// {3, 253} sums to 3 + 3 = 6, while a lone 128 counts 128.
std::uint64_t AbsoluteSum(const Row& row) {
    std::uint64_t sum = 0;
    for (const unsigned char byte : row)
        sum += byte < 128 ? byte : 256u - byte;
    return sum;
}

// n·H of the row's bytes, in bits.
double EntropyBits(const Row& row) {
    // Adds -count·log2(count/n) for each byte value present; a row {0, 0, 1, 1} gives 2 + 2 = 4
    // bits, and an empty row gives 0 since no count is set.
    std::array<std::uint32_t, 256> counts{};
    for (const unsigned char byte : row)
        ++counts[byte];
    double bits = 0;
    const double total = static_cast<double>(row.size());
    for (const std::uint32_t count : counts)
        if (count != 0)
            bits -= count * std::log2(count / total);
    return bits;
}

// The distinct pairs of neighbouring bytes in the row.
class BigramCounter {
  public:
    // A pair's index is the previous byte times 256 plus the current one; {1, 2, 1, 2} yields
    // 0x0102, 0x0201, 0x0102 and so counts 2. A row under two bytes counts 0.
    std::uint64_t Count(const Row& row) {
        std::uint64_t distinct = 0;
        touched_.clear();
        for (std::size_t i = 1; i < row.size(); ++i) {
            const unsigned pair = unsigned{row[i - 1]} << 8 | row[i];
            if (!seen_[pair]) {
                seen_[pair] = true;
                touched_.push_back(pair);
                ++distinct;
            }
        }
        // Only the flags this call set are cleared, so the 65536-entry table is ready for the next
        // row at a cost in proportion to the row rather than the table.
        for (const unsigned pair : touched_)
            seen_[pair] = false;
        return distinct;
    }

  private:
    std::vector<bool> seen_ = std::vector<bool>(65536, false);
    std::vector<unsigned> touched_;
};

// A fast zlib stream the chosen rows are fed to; a trial copy of it tells
// how many bytes a row would add.
class DeflateTrial {
  public:
    DeflateTrial() {
        // Level 1 with windowBits -15 gives a raw Deflate stream with no zlib header or trailer;
        // when setup fails, Ok is false and FilterWith falls back to MinSum.
        ok_ = deflateInit2(&stream_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~DeflateTrial() {
        if (ok_)
            deflateEnd(&stream_);
    }
    // A copy would share the z_stream's internal state and end it twice.
    DeflateTrial(const DeflateTrial&) = delete;
    DeflateTrial& operator=(const DeflateTrial&) = delete;

    bool Ok() const { return ok_; }

    // What the row (with its type byte) would add, flushed.
    std::uint64_t Cost(unsigned char type, const Row& row) {
        z_stream trial{};
        // A failed copy scores UINT64_MAX, so that type loses to any type that could be measured.
        if (deflateCopy(&trial, &stream_) != Z_OK)
            return UINT64_MAX;
        const uLong before = trial.total_out;
        // Z_SYNC_FLUSH makes the copy emit everything it holds, so total_out covers the row; the
        // real stream itself is never flushed.
        Feed(trial, type, row, Z_SYNC_FLUSH);
        const uLong cost = trial.total_out - before;
        deflateEnd(&trial);
        return cost;
    }

    // Appends the chosen row to the real stream without flushing, so each later trial is measured
    // against the history of the rows actually picked.
    void Take(unsigned char type, const Row& row) { Feed(stream_, type, row, Z_NO_FLUSH); }

  private:
    void Feed(z_stream& stream, unsigned char type, const Row& row, int flush) {
        Pump(stream, &type, 1, Z_NO_FLUSH);
        Pump(stream, row.data(), row.size(), flush);
    }

    void Pump(z_stream& stream, const unsigned char* data, std::size_t size, int flush) {
        stream.next_in = const_cast<unsigned char*>(data);
        stream.avail_in = static_cast<uInt>(size);
        // Repeats while input remains or the sink came back full, since a full sink means deflate
        // may still have more to write.
        do {
            stream.next_out = sink_.data();
            stream.avail_out = static_cast<uInt>(sink_.size());
            // Output lands in sink_ and is thrown away; only total_out is used.
            deflate(&stream, flush);
        } while (stream.avail_in != 0 || stream.avail_out == 0);
    }

    z_stream stream_{};
    bool ok_ = false;
    std::array<unsigned char, 1 << 16> sink_{};
};

// Each row filtered with every type; `pick` chooses the type from them.
template <typename Pick>
std::string PerRow(std::string_view pixels, const PngRows& rows, Pick pick) {
    std::string out;
    out.reserve(static_cast<std::size_t>(rows.Total()));
    std::array<Row, FilterTypes> filtered;
    std::size_t at = 0;
    // Each interlace pass has its own row width; its first row is filtered against a zero row, as
    // if nothing were above it.
    for (const PngPass& pass : rows.passes) {
        const Row zeros(pass.rowBytes, 0);
        for (Row& row : filtered)
            row.resize(pass.rowBytes);
        for (std::uint32_t y = 0; y < pass.height; ++y) {
            const auto* row = reinterpret_cast<const unsigned char*>(pixels.data() + at);
            // Rows of one pass lie back to back in `pixels`, so the row above starts rowBytes
            // earlier.
            const unsigned char* above = y == 0 ? zeros.data() : row - pass.rowBytes;
            for (unsigned type = 0; type < FilterTypes; ++type)
                FilterRow(type, row, above, pass.rowBytes, rows.bytesPerPixel,
                          filtered[type].data());
            const unsigned best = pick(filtered);
            out.push_back(static_cast<char>(best));
            out.append(reinterpret_cast<const char*>(filtered[best].data()), pass.rowBytes);
            at += pass.rowBytes;
        }
    }
    return out;
}

// The strict comparison keeps the lower type on ties: scores {10, 7, 7, 9, 12} pick type 1.
template <typename Score>
unsigned Lowest(const std::array<Row, FilterTypes>& filtered, Score score) {
    unsigned best = 0;
    auto bestScore = score(0u, filtered[0]);
    for (unsigned type = 1; type < FilterTypes; ++type) {
        const auto value = score(type, filtered[type]);
        if (value < bestScore) {
            best = type;
            bestScore = value;
        }
    }
    return best;
}

// Builds one identical type byte for each row of every pass and leaves the filtering to
// FilterRows.
std::string FixedType(std::string_view pixels, const PngRows& rows, unsigned type) {
    std::size_t count = 0;
    for (const PngPass& pass : rows.passes)
        count += pass.height;
    return FilterRows(pixels, rows,
                      std::basic_string<unsigned char>(count, static_cast<unsigned char>(type)));
}

} // namespace

std::string_view StrategyName(FilterStrategy strategy) {
    switch (strategy) {
    case FilterStrategy::None:
        return "NONE";
    case FilterStrategy::Sub:
        return "SUB";
    case FilterStrategy::Up:
        return "UP";
    case FilterStrategy::Average:
        return "AVG";
    case FilterStrategy::Paeth:
        return "PAETH";
    case FilterStrategy::MinSum:
        return "MINSUM";
    case FilterStrategy::Entropy:
        return "ENTROPY";
    case FilterStrategy::Bigram:
        return "BIGRAM";
    case FilterStrategy::Trial:
        return "TRIAL";
    }
    // Reached only for a value outside the enumerators.
    return "NONE";
}

std::string FilterWith(FilterStrategy strategy, std::string_view pixels, const PngRows& rows) {
    switch (strategy) {
    case FilterStrategy::None:
    case FilterStrategy::Sub:
    case FilterStrategy::Up:
    case FilterStrategy::Average:
    case FilterStrategy::Paeth:
        // None through Paeth are declared in order as 0 to 4, the PNG filter type numbers, so the
        // cast yields the type.
        return FixedType(pixels, rows, static_cast<unsigned>(strategy));
    case FilterStrategy::MinSum:
        return PerRow(pixels, rows, [](const auto& filtered) {
            return Lowest(filtered, [](unsigned, const Row& row) { return AbsoluteSum(row); });
        });
    case FilterStrategy::Entropy:
        return PerRow(pixels, rows, [](const auto& filtered) {
            return Lowest(filtered, [](unsigned, const Row& row) { return EntropyBits(row); });
        });
    case FilterStrategy::Bigram: {
        // One counter serves every row of every pass, reusing its table.
        BigramCounter counter;
        return PerRow(pixels, rows, [&counter](const auto& filtered) {
            return Lowest(filtered,
                          [&counter](unsigned, const Row& row) { return counter.Count(row); });
        });
    }
    case FilterStrategy::Trial: {
        // Kept on the heap, since the object carries a 64 KiB output sink.
        auto trial = std::make_unique<DeflateTrial>();
        if (!trial->Ok())
            return FilterWith(FilterStrategy::MinSum, pixels, rows);
        return PerRow(pixels, rows, [&trial](const auto& filtered) {
            const unsigned best = Lowest(filtered, [&trial](unsigned type, const Row& row) {
                return trial->Cost(static_cast<unsigned char>(type), row);
            });
            // The chosen row has to be taken before the next row is scored.
            trial->Take(static_cast<unsigned char>(best), filtered[best]);
            return best;
        });
    }
    }
    // Only for a value outside the enumerators: every row gets type 0.
    return FixedType(pixels, rows, 0);
}

} // namespace tarvex
