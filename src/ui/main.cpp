// tarvex: the desktop window over the same worker as tarvex-cli.
#include "config/startup.h"
#include "ui/application.h"
#include "ui/list_images.h"
#include "ui/main_dialog.h"
#include "ui/translations.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

namespace {

class DesktopUi : public tarvex::StartupUi {
  public:
    void Warn(const QString& caption, const QString& text) override {
        QMessageBox::warning(nullptr, caption, text);
    }
    void RunDialog(tarvex::MainDialog& dialog) override { dialog.exec(); }
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Tarvex");
    QApplication::setApplicationName("Tarvex");
    QApplication::setWindowIcon(tarvex::ProgramIcon());
    tarvex::InstallTranslations(tarvex::LanguageFromEnvironment());
    QSettings store;
    DesktopUi ui;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    return tarvex::RunApplication(QString::fromStdString(tarvex::ProgramFolder()), arguments,
                                  QDir::currentPath(), store, ui);
}
