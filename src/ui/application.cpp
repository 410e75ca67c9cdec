/*
 * Runs the desktop program's start-up in a fixed order. It lays out the program folder, checks the
 * work folder can be written and is not refused, and takes the single-instance lock. Only then
 * does it read the stored geometry and settings, show the dialog, and write the geometry back.
 * Every failure before the dialog warns through StartupUi and returns exit code 2.
 */
#include "ui/application.h"

#include "config/startup.h"
#include "ui/main_dialog.h"
#include "ui/ui_text.h"
#include "ui/window_geometry.h"
#include "worker/run_control.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <string>

namespace tarvex {

int RunApplication(const QString& programFolder, const QStringList& arguments,
                   const QString& startFolder, QSettings& store, StartupUi& ui) {
    // Uses the caption "Tarvex"; only the busy-lock warning is captioned with the executable's
    // base name.
    const auto warn = [&ui](const std::string& message) {
        ui.Warn("Tarvex", QString::fromStdString(message));
    };
    const auto layout = PrepareProgramLayout({programFolder.toStdString(), {}, {}}, warn);
    if (!layout)
        return 2;
    if (!WorkFolderWritable(layout->workFolder)) {
        ui.Warn("Tarvex",
                UiText(IDS_FOLDER_NOT_WRITABLE) + QString::fromStdString(layout->workFolder));
        return 2;
    }
    if (const auto refusal = RefuseUntrustedWorkFolder(layout->workFolder)) {
        ui.Warn("Tarvex", UiText(refusal->text) + QString::fromStdString(refusal->folder));
        return 2;
    }
    // The lock object lives until the function returns, so it spans the whole dialog run.
    SingleInstanceLock instance;
    // Otherwise nothing else happens: no settings read, the geometry left alone.
    switch (instance.Acquire(layout->workFolder)) {
    case SingleInstanceLock::Result::Locked:
        break;
    case SingleInstanceLock::Result::Busy:
        ui.Warn(QFileInfo(QCoreApplication::applicationFilePath()).baseName(),
                UiText(IDS_ALREADY_RUNNING));
        return 2;
    case SingleInstanceLock::Result::Unavailable:
        ui.Warn("Tarvex",
                UiText(IDS_LOCK_UNAVAILABLE) +
                    QString::fromStdString(SingleInstanceLock::PathIn(layout->workFolder)));
        return 2;
    }
    WindowGeometry geometry = ReadWindowGeometry(store);
    // The settings' warnings in one box: a file with many mistakes is one
    // message to read, not one box after another.
    std::string settingsMessages;
    // Joins messages with newlines: "a" then "b" become "a\nb", shown once after loading.
    const auto settings = LoadSettings(*layout, [&settingsMessages](const std::string& message) {
        settingsMessages += (settingsMessages.empty() ? "" : "\n") + message;
    });
    if (!settingsMessages.empty())
        warn(settingsMessages);
    // When settings fail to load, no dialog opens. The geometry read earlier is still written
    // back, and the exit code is 2.
    if (settings) {
        RunControl control;
        MainDialog dialog(*settings, control, geometry, arguments, startFolder);
        ui.RunDialog(dialog);
    }
    WriteWindowGeometry(store, geometry);
    return settings ? 0 : 2;
}

} // namespace tarvex
