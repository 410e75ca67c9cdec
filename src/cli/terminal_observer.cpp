#include "cli/terminal_observer.h"

#include "cli/json_row.h"
#include "cli/machine_row.h"
#include "worker/result_log.h"

namespace tarvex {

namespace {
constexpr int BarWidth = 24;
}

TerminalObserver::TerminalObserver(std::FILE* out, std::FILE* err, bool quiet, bool interactive,
                                   Rows rows)
    : out_(out), err_(err), quiet_(quiet), interactive_(interactive && !quiet), rows_(rows) {}

void TerminalObserver::ClearStatus() {
    if (!drawn_)
        return;
    std::fputs("\r\x1b[2K\n\x1b[2K\x1b[1A\r", err_);
    drawn_ = false;
}

void TerminalObserver::DrawStatus() {
    if (!interactive_)
        return;
    std::string bar(BarWidth, ' ');
    const int filled = total_ == 0 ? 0 : static_cast<int>(BarWidth * position_ / total_);
    for (int i = 0; i < filled && i < BarWidth; ++i)
        bar[static_cast<std::size_t>(i)] = '#';
    std::fprintf(err_, "\r\x1b[2K%s\n\x1b[2K[%s] %u/%u  %s\x1b[1A\r", action_.c_str(), bar.c_str(),
                 position_, total_, statistics_.c_str());
    std::fflush(err_);
    drawn_ = true;
}

void TerminalObserver::SetActionLine(const std::string& text) {
    // The action names the archive at hand: escaped as the rows are.
    action_ = ResultLog::Escape(text);
    if (interactive_)
        DrawStatus();
    else if (!quiet_)
        std::fprintf(err_, "%s\n", action_.c_str());
}

void TerminalObserver::NoteWrite(bool written) {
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
    ClearStatus();
    // Escaped as in the log, so that a line feed in a name cannot forge a
    // row or a message.
    if (!report.message.empty())
        std::fprintf(err_, "tarvex-cli: %s: %s\n", ResultLog::Escape(report.path).c_str(),
                     ResultLog::Escape(report.message).c_str());
    const std::string row =
        rows_ == Rows::Text ? MachineRow(report) : JsonRow(report, rows_ == Rows::JsonDryRun);
    NoteWrite(std::fprintf(out_, "%s\n", row.c_str()) >= 0);
    DrawStatus();
}

void TerminalObserver::ShowStatistics(const StatisticsValues& values) {
    statistics_ = StatisticsText(values);
    total_ = values.total;
    if (interactive_)
        DrawStatus();
    else if (!quiet_)
        std::fprintf(err_, "%s\n", statistics_.c_str());
}

void TerminalObserver::StepProgress() {
    ++position_;
}

void TerminalObserver::ResetProgress() {
    position_ = 0;
}

const std::string& TerminalObserver::Finish() {
    ClearStatus();
    std::fflush(err_);
    return totalText_;
}

} // namespace tarvex
