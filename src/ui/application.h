// Start-up and end of the desktop program: one instance, the stored window
// geometry, the settings check, the window, and the geometry saved again.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace tarvex {

class MainDialog;

// What start-up shows; the real one uses message boxes and a modal run.
class StartupUi {
  public:
    virtual ~StartupUi() = default;
    virtual void Warn(const QString& caption, const QString& text) = 0;
    virtual void RunDialog(MainDialog& dialog) = 0;
};

// Returns the process exit code.
int RunApplication(const QString& programFolder, const QStringList& arguments,
                   const QString& startFolder, QSettings& store, StartupUi& ui);

} // namespace tarvex
