#include "ui/application.h"

#include "config/startup.h"
#include "ui/main_dialog.h"
#include "ui/ui_text.h"
#include "ui/window_geometry.h"
#include "worker/run_control.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tarvex {

int RunApplication(const QString& programFolder, const QStringList& arguments,
                   const QString& startFolder, QSettings& store, StartupUi& ui) {
    SingleInstanceLock instance;
    if (!instance.Acquire(programFolder.toStdString())) {
        // Nothing else happens: no settings read, the geometry left alone.
        ui.Warn(QFileInfo(QCoreApplication::applicationFilePath()).baseName(),
                UiText(IDS_ALREADY_RUNNING));
        return 2;
    }
    WindowGeometry geometry = ReadWindowGeometry(store);
    const auto settings =
        LoadSettings(programFolder.toStdString(), [&ui](const std::string& message) {
            ui.Warn("Tarvex", QString::fromStdString(message));
        });
    if (settings) {
        RunControl control;
        MainDialog dialog(*settings, control, geometry, arguments, startFolder);
        ui.RunDialog(dialog);
    }
    WriteWindowGeometry(store, geometry);
    return settings ? 0 : 2;
}

} // namespace tarvex
