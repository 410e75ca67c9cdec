/*
 * Funnels the notifications of several worker slots onto one TerminalObserver, every call taking
 * the shared mutex so the target only ever sees one caller at a time. Each slot reports through
 * its own SlotObserver, which passes action lines straight on, records its own progress and parks
 * rows and reports in held_, keyed by queue index. SendReady releases parked entries only from
 * nextIndex_ onward, so rows come out in queue order. When the target does not want queue order,
 * reports go out at once and are marked sent. Flush, run once the workers are done, sends whatever
 * is still held.
 */
#include "cli/ordered_observer.h"

#include <algorithm>
#include <numeric>

namespace tarvex {

OrderedObserver::OrderedObserver(TerminalObserver& target, std::uint32_t total,
                                 std::uint64_t totalWork, std::size_t slots)
    : target_(target), slotWork_(slots, 0) {
    values_.total = total;
    values_.workTotal = totalWork;
    for (std::size_t slot = 0; slot < slots; ++slot)
        slots_.emplace_back(*this, slot);
    // The slot count is set before the first statistics are drawn, so the first drawing already
    // has one action line per slot.
    target_.SetSlotCount(slots);
    target_.ShowStatistics(values_);
}

void OrderedObserver::SlotObserver::SetActionLine(const std::string& text) {
    const std::lock_guard lock(owner_.mutex_);
    owner_.target_.SetSlotAction(slot_, text);
}

void OrderedObserver::SlotObserver::ResetProgress() {
    const std::lock_guard lock(owner_.mutex_);
    owner_.target_.SetSlotAction(slot_, "");
}

void OrderedObserver::SlotObserver::AddResultRow(std::size_t index, const std::string& archivePath,
                                                 const std::string& status,
                                                 const std::string& savedText) {
    const std::lock_guard lock(owner_.mutex_);
    // The row is parked until its report arrives; operator[] creates the Held entry if the report
    // has not come yet.
    owner_.held_[index].row.emplace(archivePath, status, savedText);
}

void OrderedObserver::SlotObserver::ShowStatistics(const StatisticsValues& values) {
    const std::lock_guard lock(owner_.mutex_);
    // Each slot's figure replaces its previous one and is not added to it; ShowValues sums the
    // slots.
    owner_.slotWork_[slot_] = values.workDone;
    owner_.ShowValues();
}

void OrderedObserver::SlotObserver::ArchiveFinished(const ArchiveReport& report) {
    const std::lock_guard lock(owner_.mutex_);
    Held& held = owner_.held_[report.index];
    held.report = report;
    if (!owner_.target_.RowsInQueueOrder()) {
        owner_.target_.ArchiveFinished(report);
        held.sent = true;
    }
    ++owner_.values_.done;
    owner_.values_.processedBytes += report.bytesBefore;
    // Only archives done count as saved, kept signed so an archive that grew subtracts: 1000 bytes
    // before and 900 after adds 100.
    if (report.state == ArchiveState::Done)
        owner_.saved_ += static_cast<std::int64_t>(report.bytesBefore) -
                         static_cast<std::int64_t>(report.bytesAfter);
    owner_.values_.savedBytes = owner_.saved_;
    owner_.SendReady();
    owner_.ShowValues();
}

void OrderedObserver::SlotObserver::ArchiveStarted(std::size_t index) {
    const std::lock_guard lock(owner_.mutex_);
    owner_.target_.ArchiveStarted(index);
}

void OrderedObserver::ShowValues() {
    // The sum is clamped to workTotal, so the bar and the estimate never go past the whole.
    values_.workDone = std::min(
        values_.workTotal, std::accumulate(slotWork_.begin(), slotWork_.end(), std::uint64_t{0}));
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    values_.secondsLeft = EstimateSecondsLeft(values_.workDone, values_.workTotal, elapsed);
    target_.ShowStatistics(values_);
}

void OrderedObserver::Send(std::size_t index, Held& held) {
    if (held.row) {
        const auto& [path, status, savedText] = *held.row;
        target_.AddResultRow(index, path, status, savedText);
    }
    // A report already passed on in ArchiveFinished is not written a second time.
    if (held.report && !held.sent)
        target_.ArchiveFinished(*held.report);
}

void OrderedObserver::SendReady() {
    // The loop stops at the first gap. With nextIndex_ 0 and held entries 0 (reported), 1 (row
    // only) and 2 (reported), it sends 0 and then stops at 1, so 2 waits.
    for (auto first = held_.begin();
         first != held_.end() && first->first == nextIndex_ && first->second.report;
         first = held_.begin()) {
        Send(first->first, first->second);
        held_.erase(first);
        ++nextIndex_;
    }
}

void OrderedObserver::Flush() {
    const std::lock_guard lock(mutex_);
    // The map gives index order, and entries are sent past any gap, including rows without a
    // report.
    for (auto& [index, held] : held_)
        Send(index, held);
    held_.clear();
}

} // namespace tarvex
