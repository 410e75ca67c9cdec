/*
 * Builds the progress line and the run's total text from string-table patterns: files left,
 * percent done, time left when known, and saved bytes with their ratio. When work units are known,
 * they set the share and percentage instead of archive counts.
 */
#include "foundation/format_thousands.h"
#include "string_table.h"
#include "worker/worker_observer.h"

#include <algorithm>
#include <cstdio>

namespace tarvex {

namespace {

// Output longer than 255 bytes is cut off, still terminated. The pattern is copied only to get a
// terminated C string from the view.
std::string Format(std::string_view pattern, auto... values) {
    char buffer[256];
    const std::string format(pattern);
    std::snprintf(buffer, sizeof buffer, format.c_str(), values...);
    return buffer;
}

} // namespace

double DoneShare(const StatisticsValues& values) {
    // With 30 of 120 work units done the share is 0.25; done beyond the total is capped at 1.
    if (values.workTotal > 0)
        return std::min(1.0, static_cast<double>(values.workDone) /
                                 static_cast<double>(values.workTotal));
    // Without work units the archive counts are used; zero archives gives 0 instead of a division
    // by zero.
    return values.total == 0 ? 0.0 : std::min(1.0, static_cast<double>(values.done) / values.total);
}

std::optional<std::uint32_t> EstimateSecondsLeft(std::uint64_t workDone, std::uint64_t workTotal,
                                                 double elapsedSeconds) {
    if (workDone == 0)
        return std::nullopt;
    // Seconds per unit times units left: 40 s for 100 of 500 units gives 0.4 × 400 = 160 s. Done
    // beyond the total leaves 0.
    const double left = elapsedSeconds / static_cast<double>(workDone) *
                        static_cast<double>(workTotal - std::min(workTotal, workDone));
    return static_cast<std::uint32_t>(std::clamp(left, 0.0, 4294967295.0));
}

std::string StatisticsText(const StatisticsValues& values, std::string_view separator) {
    const std::string_view between = ShownText(IDS_SEPARATOR);
    const int percent = values.workTotal > 0
                            ? static_cast<int>(std::min(values.workDone, values.workTotal) * 100.0 /
                                               static_cast<double>(values.workTotal))
                        : values.total == 0 ? 0
                                            : static_cast<int>(values.done * 100.0 / values.total);
    const double ratio = values.processedBytes == 0
                             ? 0.0
                             : static_cast<double>(values.savedBytes) * 100.0 /
                                   static_cast<double>(values.processedBytes);
    std::string text(ShownText(IDS_FILES_LEFT));
    text += FormatThousands(static_cast<std::int64_t>(values.total) - values.done, separator);
    text += between;
    text += Format(ShownText(IDS_PERCENT_DONE), percent);
    text += between;
    if (values.secondsLeft) {
        const std::uint32_t left = *values.secondsLeft;
        // 3725 seconds gives 1, 2 and 5: whole hours, minutes within the hour, seconds within the
        // minute.
        text += Format(ShownText(IDS_TIME_LEFT), static_cast<int>(left / 3600),
                       static_cast<int>((left / 60) % 60), static_cast<int>(left % 60));
        text += between;
    }
    text += ShownText(IDS_SAVED_BYTES);
    text += FormatThousands(values.savedBytes, separator);
    text += Format(ShownText(IDS_RATIO), ratio);
    return text;
}

std::string StatisticsText(const StatisticsValues& values) {
    return StatisticsText(values, UserThousandsSeparator());
}

} // namespace tarvex

namespace tarvex {

std::string TotalText(std::int64_t saved, bool dryRun) {
    // Exactly one saved byte takes the singular pattern; a dry run takes the would-save wording.
    const int text = saved == 1 ? (dryRun ? IDS_TOTAL_WOULD_SAVE_ONE : IDS_TOTAL_SAVED_ONE)
                                : (dryRun ? IDS_TOTAL_WOULD_SAVE : IDS_TOTAL_SAVED);
    return Format(ShownText(text), FormatThousands(saved).c_str());
}

} // namespace tarvex
