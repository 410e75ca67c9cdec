/*
 * Passes a worker's progress to the main dialog. Each call runs the matching dialog method on the
 * dialog's thread through a blocking queued invocation, so the caller waits until the window has
 * applied the change. Calls must therefore come from a thread other than the dialog's, since a
 * blocking queued call from the dialog's own thread deadlocks.
 */
#include "ui/dialog_observer.h"

#include "ui/main_dialog.h"
#include "ui/ui_text.h"

#include <QMetaObject>
#include <chrono>
#include <thread>

namespace tarvex {

namespace {

template <typename Call> void OnWindowThread(MainDialog& dialog, Call call) {
    QMetaObject::invokeMethod(&dialog, call, Qt::BlockingQueuedConnection);
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

void DialogObserver::SetActionLine(const std::string& text) {
    // The text is captured by value, so the queued call does not depend on the caller's string.
    OnWindowThread(dialog_, [this, text] { dialog_.ApplyAction(Text(text)); });
}

void DialogObserver::AddResultRow(std::size_t index, const std::string& archivePath,
                                  const std::string& status, const std::string& savedText) {
    OnWindowThread(dialog_, [=, this] {
        dialog_.ApplyRow(static_cast<int>(index), Text(archivePath), Text(status), Text(savedText));
    });
}

void DialogObserver::ShowStatistics(const StatisticsValues& values) {
    OnWindowThread(dialog_, [this, values] { dialog_.ApplyStatistics(values); });
}

void DialogObserver::ResetProgress() {
    OnWindowThread(dialog_, [this] { dialog_.ApplyReset(); });
}

void DialogObserver::Beep(int hertz, int milliseconds) {
    OnWindowThread(dialog_, [=, this] { dialog_.PlayTone(hertz, milliseconds); });
    // After the tone is queued, the worker sleeps for its length, so back-to-back beeps do not
    // overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void DialogObserver::ArchiveFinished(const ArchiveReport& report) {
    // Only failed archives that carry a message reach the window; every other report is ignored
    // here.
    if (report.state != ArchiveState::Failed || report.message.empty())
        return;
    // A text of the string table as it is comes out in the window's language.
    const QString reason = UiText(Text(report.message));
    const int index = static_cast<int>(report.index);
    OnWindowThread(dialog_, [=, this] { dialog_.ApplyReason(index, reason); });
}

} // namespace tarvex
