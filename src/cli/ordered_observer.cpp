#include "cli/ordered_observer.h"

#include <algorithm>

namespace tarvex {

OrderedObserver::OrderedObserver(WorkerObserver& target, std::uint32_t total,
                                 std::uint64_t totalBytes)
    : target_(target), totalBytes_(totalBytes) {
    values_.total = total;
}

void OrderedObserver::SetActionLine(const std::string& text) {
    const std::lock_guard lock(mutex_);
    target_.SetActionLine(text);
}

void OrderedObserver::AddResultRow(std::size_t index, const std::string& archivePath,
                                   const std::string& status, const std::string& savedText) {
    const std::lock_guard lock(mutex_);
    held_[index].row.emplace(archivePath, status, savedText);
}

void OrderedObserver::ArchiveFinished(const ArchiveReport& report) {
    const std::lock_guard lock(mutex_);
    held_[report.index].report = report;
    ++values_.done;
    values_.processedBytes += report.bytesBefore;
    if (report.state == ArchiveState::Done)
        saved_ += static_cast<std::int64_t>(report.bytesBefore) -
                  static_cast<std::int64_t>(report.bytesAfter);
    values_.savedBytes = saved_;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::uint64_t left = totalBytes_ - std::min(totalBytes_, values_.processedBytes);
    values_.secondsLeft = static_cast<std::uint32_t>(
        elapsed / static_cast<double>(std::max<std::uint64_t>(values_.processedBytes, 1)) *
        static_cast<double>(left));
    SendReady();
    target_.StepProgress();
    target_.ShowStatistics(values_);
}

void OrderedObserver::Send(std::size_t index, Held& held) {
    if (held.row) {
        const auto& [path, status, savedText] = *held.row;
        target_.AddResultRow(index, path, status, savedText);
    }
    if (held.report)
        target_.ArchiveFinished(*held.report);
}

void OrderedObserver::SendReady() {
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
    for (auto& [index, held] : held_)
        Send(index, held);
    held_.clear();
}

} // namespace tarvex
