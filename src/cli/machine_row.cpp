/*
 * Builds the tab-separated row that scripts read. StatusWord picks a fixed ASCII word from the
 * state and, for a skip, the skip reason; MachineRow joins it with the bytes saved and the escaped
 * path.
 */
#include "cli/machine_row.h"

#include "worker/result_log.h"

namespace tarvex {

std::string_view StatusWord(const ArchiveReport& report) {
    switch (report.state) {
    case ArchiveState::Done:
        return "done";
    case ArchiveState::Failed:
        return "error";
    case ArchiveState::Skipped:
        break;
    }
    // Only a skip reaches here. Nothing to pack reports as "done"; None falls through to plain
    // "skipped".
    switch (report.skip) {
    case SkipReason::ReadOnly:
        return "skipped-readonly";
    case SkipReason::ArchiveMark:
        return "skipped-archive";
    case SkipReason::OtherType:
        return "skipped-type";
    case SkipReason::NothingToPack:
        return "done";
    case SkipReason::NotStarted:
        return "not-started";
    case SkipReason::None:
        break;
    }
    return "skipped";
}

std::string MachineRow(const ArchiveReport& report) {
    // A skipped or failed archive shows 0 saved, whatever its sizes.
    const std::int64_t saved = report.state == ArchiveState::Done
                                   ? static_cast<std::int64_t>(report.bytesBefore) -
                                         static_cast<std::int64_t>(report.bytesAfter)
                                   : 0;
    return std::string(StatusWord(report)) + '\t' + std::to_string(saved) + '\t' +
           ResultLog::Escape(report.path);
}

} // namespace tarvex
