// Draws the pictures of the window the README shows, under Qt's offscreen
// platform, in English and in Chinese: a run in which an archive fails,
// with its reason under its row, and a run paused during the internal
// packing. Usage: window_screenshots OUTPUT-FOLDER
#include "config/app_settings.h"
#include "ui/main_dialog.h"
#include "ui/translations.h"
#include "worker/run_control.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace tarvex;

namespace {

bool Run(const QString& command) {
    return std::system(command.toLocal8Bit().constData()) == 0;
}

QString Quote(const QString& text) {
    return "'" + QString(text).replace("'", "'\\''") + "'";
}

// Lets the window's loop run until `done` holds or `seconds` pass.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

void Settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

AppSettings ShotSettings(const QString& folder) {
    AppSettings settings;
    settings.programFolder = folder.toStdString() + "/";
    settings.noBeep = true;
    settings.internLibdeflate = true;
    return settings;
}

// The size the window opens at on a first start.
WindowGeometry ShotGeometry() {
    WindowGeometry geometry;
    geometry.right -= geometry.left;
    geometry.bottom -= geometry.top;
    geometry.left = 0;
    geometry.top = 0;
    return geometry;
}

bool Save(MainDialog& dialog, const QString& path) {
    Settle(300);
    const bool saved = dialog.grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
    return saved;
}

// Three archives that re-pack, one deep in folders (its path elided in the
// middle), and one with bytes after its end record, which fails.
bool ShotWithAFailure(const QString& path) {
    QTemporaryDir work(QDir::tempPath() + "/Archives-XXXXXX");
    const QString w = Quote(work.path());
    const QString deep = work.path() + "/Projects/2026/Customer reports/Quarterly archive/Final";
    if (!Run("cd " + w + " && mkdir -p src " + Quote(deep) +
             " && seq 1 40000 > src/numbers.txt && cp -r /usr/share/common-licenses src/ && "
             "cd src && zip -q -1 -r ../manual.zip . && zip -q -1 ../numbers.zip numbers.txt && "
             "zip -q -1 -r " +
             Quote(deep + "/Q3-summary-with-appendices.zip") +
             " common-licenses && zip -q -1 ../broken.zip numbers.txt && "
             "printf 'appended' >> ../broken.zip"))
        return false;
    const AppSettings settings = ShotSettings(work.path());
    RunControl control;
    WindowGeometry geometry = ShotGeometry();
    MainDialog dialog(settings, control, geometry,
                      {work.path() + "/manual.zip", work.path() + "/broken.zip",
                       deep + "/Q3-summary-with-appendices.zip", work.path() + "/numbers.zip"},
                      "/");
    dialog.show();
    if (!WaitFor([&] { return control.workerRunning.load(); }, 10) ||
        !WaitFor([&] { return !control.workerRunning.load(); }, 300))
        return false;
    return Save(dialog, path);
}

// A run paused while Zopfli packs many small files, after a first archive.
bool ShotPaused(const QString& path) {
    QTemporaryDir work(QDir::tempPath() + "/Archives-XXXXXX");
    const QString w = Quote(work.path());
    if (!Run("cd " + w +
             " && mkdir many && cd many && "
             "for i in $(seq 1 150); do seq $i 3 $((i + 3000)) > f$i.txt; done && "
             "zip -q -0 ../ledger-2025.zip *.txt && zip -q -0 ../first.zip f1.txt"))
        return false;
    AppSettings settings = ShotSettings(work.path());
    settings.internZopfli = true;
    settings.zopfliIterations = 200;
    settings.zopfliSkipGain = 0;
    settings.engineThreads = 1;
    RunControl control;
    WindowGeometry geometry = ShotGeometry();
    MainDialog dialog(settings, control, geometry,
                      {work.path() + "/first.zip", work.path() + "/ledger-2025.zip"}, "/");
    dialog.show();
    const QString zopfli = work.path() + "/tarvex-scratch-*/_zopfli/ledger-2025.zip";
    if (!WaitFor([&] { return Run("test -e " + QString(zopfli).replace(' ', "\\ ")); }, 120))
        return false;
    dialog.PauseButton()->click();
    Settle(1000);
    const bool saved = Save(dialog, path);
    // Stop, as closing while paused does.
    control.RequestStop(true);
    dialog.PauseButton()->click();
    WaitFor([&] { return !control.workerRunning.load(); }, 120);
    Settle(100);
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: window_screenshots OUTPUT-FOLDER\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setStyle("Fusion");
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    QApplication::setFont(font);
    const QString folder = QDir(argv[1]).absolutePath();
    bool ok = true;
    for (const auto& [language, suffix] :
         {std::pair{Language::English, "en"}, std::pair{Language::Chinese, "zh"}}) {
        InstallTranslations(language);
        ok = ShotWithAFailure(folder + "/window-failed-" + suffix + ".png") && ok;
        ok = ShotPaused(folder + "/window-paused-" + suffix + ".png") && ok;
    }
    return ok ? 0 : 1;
}
