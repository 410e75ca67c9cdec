// tarvex: the desktop window over the same worker as tarvex-cli.
#include "config/startup.h"
#include "string_table.h"
#include "ui/application.h"
#include "ui/list_images.h"
#include "ui/main_dialog.h"
#include "ui/translations.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <libintl.h>
#include <string_view>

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
    // Failed writes instead of a sudden end (see tarvex-cli).
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    // Answered before any window system is needed.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "--version" || argument == "-V") {
            std::puts("tarvex " TARVEX_VERSION);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            tarvex::SetShownLanguage(tarvex::LanguageFromEnvironment());
            std::fputs(tarvex::Shown(tarvex::IDS_WINDOW_HELP).c_str(), stdout);
            return 0;
        }
    }
    // Without a display Qt would abort with a page of its own; one line
    // says what is missing instead.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return !value || !*value;
    };
    const bool needsDisplay = !platform || !*platform ||
                              std::string_view(platform).starts_with("xcb") ||
                              std::string_view(platform).starts_with("wayland");
    if (needsDisplay && unset("DISPLAY") && unset("WAYLAND_DISPLAY")) {
        tarvex::SetShownLanguage(tarvex::LanguageFromEnvironment());
        std::fprintf(stderr, "%s\n", tarvex::Shown(tarvex::IDS_NO_DISPLAY).c_str());
        return 2;
    }
    QApplication application(argc, argv);
    // Qt has taken the user's locale: the system's error texts come in
    // UTF-8, as every text of the window.
    bind_textdomain_codeset("libc", "UTF-8");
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
