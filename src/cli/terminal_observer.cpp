/*
 * Writes one row per finished archive to standard output, and draws on standard error a status
 * block: one action line per slot, then a bar with the counts and the statistics. DrawStatus
 * leaves the cursor at the start of the first status line. ClearStatus relies on that to wipe the
 * block before anything else is printed. ArchiveFinished then prints its row and message lines and
 * draws the block again below them. NoteWrite checks each row's write, and on the first failure
 * calls the stop callback once.
 */
#include "cli/terminal_observer.h"

#include "cli/json_row.h"
#include "cli/machine_row.h"
#include "cli/terminal_text.h"
#include "foundation/format_thousands.h"
#include "string_table.h"
#include "worker/result_log.h"

#include <algorithm>

namespace tarvex {

namespace {
constexpr int BarWidth = 24;
}

TerminalObserver::TerminalObserver(std::FILE* out, std::FILE* err, bool quiet, bool interactive,
                                   Rows rows)
    : out_(out), err_(err), quiet_(quiet), interactive_(interactive && !quiet), rows_(rows) {}

std::string VerboseText(const ArchiveReport& report,
                        const std::map<std::string, std::string>& names) {
    const std::string separator = UserThousandsSeparator();
    const auto number = [&](std::uint64_t value) {
        return FormatThousands(static_cast<std::int64_t>(value), separator);
    };
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", report.seconds);
    const auto best =
        std::max_element(report.savedBy.begin(), report.savedBy.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    // The line counts as smaller only when the archive shrank and some candidate saved a positive
    // amount; otherwise the shorter text is used.
    const bool smaller =
        report.bytesAfter < report.bytesBefore && best != report.savedBy.end() && best->second > 0;
    std::string text = Shown(smaller ? IDS_CLI_VERBOSE : IDS_CLI_VERBOSE_NONE);
    std::vector<std::string> values{number(report.bytesBefore)};
    if (smaller)
        values.push_back(number(report.bytesAfter));
    values.emplace_back(seconds);
    if (smaller) {
        const auto name = names.find(best->first);
        values.push_back(name != names.end() ? name->second : best->first);
    }
    // Each "%s" takes the next value in order: two values (size, seconds) or four. at skips past
    // the inserted text, so a "%s" inside a path or name is left alone.
    std::size_t at = 0;
    for (const std::string& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

void TerminalObserver::ClearStatus() {
    if (drawnLines_ == 0)
        return;
    // The cursor waits at the start of the first status line: all from
    // there down goes, however a resize has wrapped the lines meanwhile.
    std::fputs("\r\x1b[J", err_);
    // Zero marks an empty screen, so repeated clears write nothing.
    drawnLines_ = 0;
}

std::size_t TerminalObserver::LineColumns() const {
    const std::size_t columns = columns_ != 0 ? columns_ : TerminalColumns(fileno(err_));
    // One column short of the width: a line that fills it would move the
    // cursor to the next one on some terminals.
    return columns == 0 ? std::string::npos : std::max<std::size_t>(columns, 2) - 1;
}

void TerminalObserver::DrawStatus() {
    if (!interactive_)
        return;
    ClearStatus();
    const std::size_t columns = LineColumns();
    char counts[64];
    std::snprintf(counts, sizeof counts, " %u/%u  ", values_.done, values_.total);
    // The bar gives way first on a narrow terminal, down to 10 columns.
    const std::size_t rest = DisplayWidth(counts) + DisplayWidth(statistics_) + 2;
    const std::size_t barWidth =
        columns == std::string::npos || columns >= rest + BarWidth
            ? BarWidth
            : std::max<std::size_t>(10, columns > rest ? columns - rest : 0);
    std::string bar(barWidth, ' ');
    const auto filled =
        static_cast<std::size_t>(static_cast<double>(barWidth) * DoneShare(values_));
    // The i < barWidth check keeps a share above 1 from writing past the bar.
    for (std::size_t i = 0; i < filled && i < barWidth; ++i)
        bar[i] = '#';
    std::string status;
    for (const std::string& action : slotActions_)
        status += "\r\x1b[2K" + ElideToWidth(action, columns) + "\n";
    status += "\x1b[2K" + CutToWidth("[" + bar + "]" + counts + statistics_, columns);
    // The cursor moves up past the action lines and returns to column 0, which is where
    // ClearStatus expects it.
    status += "\x1b[" + std::to_string(slotActions_.size()) + "A\r";
    std::fputs(status.c_str(), err_);
    std::fflush(err_);
    // The count is the action lines plus the bar line.
    drawnLines_ = slotActions_.size() + 1;
}

void TerminalObserver::Redraw() {
    DrawStatus();
}

void TerminalObserver::SetActionLine(const std::string& text) {
    // The action names the archive at hand: escaped as the rows are.
    action_ = ResultLog::Escape(text);
    slotActions_.assign(1, action_);
    DrawStatus();
}

void TerminalObserver::SetSlotCount(std::size_t count) {
    slotActions_.assign(std::max<std::size_t>(count, 1), std::string());
}

void TerminalObserver::SetSlotAction(std::size_t slot, const std::string& text) {
    // A slot beyond the count set earlier grows the list instead of being dropped.
    if (slot >= slotActions_.size())
        slotActions_.resize(slot + 1);
    slotActions_[slot] = ResultLog::Escape(text);
    // An empty text (the slot's worker has ended) keeps action_ at the last text that was shown.
    if (!text.empty())
        action_ = slotActions_[slot];
    DrawStatus();
}

void TerminalObserver::NoteWrite(bool written) {
    // Each row is flushed. The first failure sets the flag and calls the stop callback; later
    // failures change nothing.
    if ((std::fflush(out_) != 0 || !written) && !outputFailed_) {
        outputFailed_ = true;
        if (stopOnFailure_)
            stopOnFailure_();
    }
}

// Rows come with the archive's report, which holds their figures.
void TerminalObserver::AddResultRow(std::size_t, const std::string&, const std::string&,
                                    const std::string&) {}

void TerminalObserver::ArchiveFinished(const ArchiveReport& report) {
    // The status block goes first, so rows and messages never interleave with it; the block is
    // drawn again at the end.
    ClearStatus();
    // Escaped as in the log, so that a line feed in a name cannot forge a
    // row or a message.
    if (!report.message.empty())
        std::fprintf(err_, "tarvex-cli: %s: %s\n", ResultLog::Escape(report.path).c_str(),
                     ResultLog::Escape(report.message).c_str());
    const std::string row =
        rows_ == Rows::Text ? MachineRow(report) : JsonRow(report, rows_ == Rows::JsonDryRun);
    NoteWrite(std::fprintf(out_, "%s\n", row.c_str()) >= 0);
    if (verbose_ && report.state == ArchiveState::Done)
        std::fprintf(err_, "tarvex-cli: %s: %s\n", ResultLog::Escape(report.path).c_str(),
                     ResultLog::Escape(VerboseText(report, candidateNames_)).c_str());
    DrawStatus();
}

void TerminalObserver::ArchiveStarted(std::size_t index) {
    if (index >= started_.size())
        started_.resize(index + 1, false);
    started_[index] = true;
}

std::vector<std::size_t> TerminalObserver::NotStarted(std::size_t count) const {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < count; ++i)
        if (i >= started_.size() || !started_[i])
            indices.push_back(i);
    return indices;
}

void TerminalObserver::ShowStatistics(const StatisticsValues& values) {
    values_ = values;
    statistics_ = StatisticsText(values);
    DrawStatus();
}

void TerminalObserver::ResetProgress() {
    // The totals stay; nothing is redrawn until the next notification.
    values_.done = 0;
    values_.workDone = 0;
}

const std::string& TerminalObserver::Finish() {
    ClearStatus();
    std::fflush(err_);
    return totalText_;
}

} // namespace tarvex
