// The real window under the offscreen platform, driving the real worker.
#include "config/startup.h"
#include "support/test_support.h"
#include "ui/application.h"
#include "ui/list_images.h"
#include "ui/main_dialog.h"
#include "ui/tone_player.h"

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvex;
using test::Quote;
using test::Shell;

namespace {

char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    const auto close = content.rfind(')');
    return close == std::string::npos || close + 2 >= content.size() ? '?' : content[close + 2];
}

// Answers the next message box with `button` once it is up.
void AnswerNextMessageBox(QMessageBox::StandardButton button, QString* seenText = nullptr) {
    QTimer::singleShot(50, [button, seenText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            AnswerNextMessageBox(button, seenText);
            return;
        }
        if (seenText)
            *seenText = box->text();
        box->button(button)->click();
    });
}

class FakeUi : public StartupUi {
  public:
    QStringList warnings;
    std::function<void(MainDialog&)> onDialog;
    void Warn(const QString& caption, const QString& text) override {
        warnings << caption + "|" + text;
    }
    void RunDialog(MainDialog& dialog) override {
        dialog.show();
        if (onDialog)
            onDialog(dialog);
    }
};

} // namespace

class MainDialogTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempFolder> folder_;
    AppSettings settings_;
    RunControl control_;
    WindowGeometry geometry_;

    QString MakeArchive(const QString& name) {
        const std::string src = *folder_ / "src";
        Shell("mkdir -p " + Quote(src) + " && seq 1 3000 > " + Quote(src + "/numbers.txt"));
        const std::string path = *folder_ / name.toStdString();
        Shell("cd " + Quote(src) + " && zip -q -0 " + Quote(path) + " numbers.txt");
        return QString::fromStdString(path);
    }

    void UsePacker(const std::string& body) {
        const std::string packer = *folder_ / "packer";
        test::WriteFile(packer, "#!/bin/sh\n" + body + "\nexec zip -q -r -9 \"$@\"\n");
        chmod(packer.c_str(), 0755);
        settings_.packers = {{packer, "%1 %2"}};
    }

    static void WaitForRunEnd(RunControl& control) {
        QTRY_VERIFY_WITH_TIMEOUT(!control.workerRunning, 30000);
        QTest::qWait(50); // the run's last queued call
    }

  private slots:
    void init() {
        folder_ = std::make_unique<test::TempFolder>();
        settings_ = AppSettings{};
        settings_.programFolder = folder_->Path() + "/";
        settings_.noBeep = true;
        control_.stopRequested = false;
        control_.endNow = false;
        geometry_ = WindowGeometry{};
        UsePacker("");
    }

    void RunFromArgumentsShowsRowsAndTexts() {
        const QString good = MakeArchive("good.zip");
        Shell("cp " + Quote(good.toStdString()) + " " + Quote(*folder_ / "original.zip"));
        const QString bad = QString::fromStdString(*folder_ / "bad.zip");
        test::WriteFile(bad.toStdString(), "not a zip");
        MainDialog dialog(settings_, control_, geometry_, {good, bad, "missing.zip"},
                          QString::fromStdString(folder_->Path()));
        QCOMPARE(dialog.windowTitle(), QString(">Tarvex<     汉化：Qelo"));
        QVERIFY(!QIcon(":/tarvex.png").isNull()); // the shipped icon is built in
        QCOMPARE(dialog.ActionLine()->text(), QString("拖入一些 ZIP 文件..."));
        dialog.show();
        QTRY_VERIFY(control_.workerRunning); // started before any user action
        WaitForRunEnd(control_);
        QTreeWidget* list = dialog.List();
        QCOMPARE(list->topLevelItemCount(), 3); // the missing path gets a row too
        QCOMPARE(list->topLevelItem(0)->text(0), good);
        QCOMPARE(list->topLevelItem(0)->text(1), QString("完成"));
        QVERIFY(list->topLevelItem(0)->text(2) != "0");
        QCOMPARE(list->topLevelItem(1)->text(1), QString("错误"));
        QCOMPARE(list->topLevelItem(1)->text(2), QString("-"));
        QCOMPARE(list->topLevelItem(2)->text(1), QString("错误"));
        QVERIFY(dialog.ActionLine()->text().startsWith("你总共节约了 "));
        QVERIFY(dialog.StatisticsLine()->text().startsWith("剩余文件: 0  |  完成: 100%"));
        QCOMPARE(dialog.Progress()->value(), 0);
        QCOMPARE(test::ZipCheck("same " + Quote(good.toStdString()) + " " +
                                Quote(*folder_ / "original.zip")),
                 0);
        auto image = [](const QIcon& icon) { return icon.pixmap(14, 14).toImage(); };
        QCOMPARE(image(list->topLevelItem(0)->icon(0)), image(ListIcon(ImageSaved)));
        QCOMPARE(image(list->topLevelItem(1)->icon(0)), image(ListIcon(ImageError)));
    }

    void NamedFilesOfOtherTypesGetARow() {
        const QString good = MakeArchive("good.zip");
        const QString notes = QString::fromStdString(*folder_ / "notes.txt");
        test::WriteFile(notes.toStdString(), "text");
        const QString start = QString::fromStdString(folder_->Path());
        {
            MainDialog dialog(settings_, control_, geometry_, {notes}, start);
            dialog.show();
            QTRY_COMPARE(dialog.List()->topLevelItemCount(), 1);
            QCOMPARE(dialog.List()->topLevelItem(0)->text(0), notes);
            QCOMPARE(dialog.List()->topLevelItem(0)->text(1), QString("SKIPPED-T"));
            QCOMPARE(dialog.List()->topLevelItem(0)->text(2), QString("0"));
            QCOMPARE(dialog.ActionLine()->text(),
                     "文件已跳过. 它的类型不在 ARCHIVE-TYPES 中. " + notes);
            QVERIFY(!control_.workerRunning);
        }
        MainDialog dialog(settings_, control_, geometry_, {notes, good}, start);
        dialog.show();
        QTRY_VERIFY(control_.workerRunning);
        WaitForRunEnd(control_);
        QTreeWidget* list = dialog.List();
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), good); // the run's rows come first
        QCOMPARE(list->topLevelItem(0)->text(1), QString("完成"));
        QCOMPARE(list->topLevelItem(1)->text(0), notes);
        QCOMPARE(list->topLevelItem(1)->text(1), QString("SKIPPED-T"));
    }

    void IdleWindowStartsNothing() {
        MainDialog dialog(settings_, control_, geometry_, {}, "/");
        dialog.show();
        QTest::qWait(100);
        QVERIFY(!control_.workerRunning);
        QCOMPARE(
            dialog.StatisticsLine()->text(),
            QString("剩余文件: 0  |  完成: 0%  |  估计剩余时间: 00:00:00  |  节约字节: 0 (0.0%)"));
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(dialog.isVisible()); // Enter never closes the window
    }

    void DropDuringARunChangesNothing() {
        UsePacker("sleep 1");
        const QString archive = MakeArchive("a.zip");
        MainDialog dialog(settings_, control_, geometry_, {}, "/");
        dialog.show();
        dialog.DropPaths({archive});
        QVERIFY(control_.workerRunning);
        dialog.DropPaths({MakeArchive("b.zip"), archive});
        WaitForRunEnd(control_);
        QCOMPARE(dialog.List()->topLevelItemCount(), 1);
        // Idle: a drop without archives empties list and action line.
        const QString statistics = dialog.StatisticsLine()->text();
        dialog.DropPaths({"/nonexistent.txt"});
        QCOMPARE(dialog.List()->topLevelItemCount(), 0);
        QCOMPARE(dialog.ActionLine()->text(), QString());
        QCOMPARE(dialog.StatisticsLine()->text(), statistics);
    }

    void Sorting_data() {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QStringList>("savedOrder");
        QTest::addColumn<int>("markedColumn");
        QTest::addColumn<int>("direction");
        QTest::newRow("saved ascending")
            << QList<int>{2} << QStringList{"-", "0", "999", "1,200"} << 2 << 1;
        QTest::newRow("saved descending")
            << QList<int>{2, 2} << QStringList{"1,200", "999", "0", "-"} << 2 << -1;
        QTest::newRow("status twice then saved")
            << QList<int>{1, 1, 2} << QStringList{"-", "0", "999", "1,200"} << 2 << 1;
        QTest::newRow("path ascending")
            << QList<int>{0} << QStringList{"999", "1,200", "0", "-"} << 0 << 1;
    }

    void Sorting() {
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, savedOrder);
        QFETCH(int, markedColumn);
        QFETCH(int, direction);
        MainDialog dialog(settings_, control_, geometry_, {}, "/");
        dialog.OnColumnClicked(0); // an empty list: refused
        QCOMPARE(dialog.SortColumn(), -1);
        dialog.ApplyRow(0, "/B/a.zip", "完成", "1,200");
        dialog.ApplyRow(1, "/b/c.zip", "SKIPPED-R", "0");
        dialog.ApplyRow(2, "/a/x.ZIP", "完成", "999");
        dialog.ApplyRow(3, "/z.zip", "错误", "-");
        for (int column : clicks)
            dialog.OnColumnClicked(column);
        QStringList order;
        for (int i = 0; i < 4; ++i)
            order << dialog.List()->topLevelItem(i)->text(2);
        QCOMPARE(order, savedOrder);
        QCOMPARE(dialog.SortColumn(), markedColumn);
        QCOMPARE(dialog.SortDirection(), direction);
        for (int column = 0; column < 3; ++column)
            QCOMPARE(dialog.List()->headerItem()->icon(column).isNull(), column != markedColumn);
    }

    void PauseStopsAndResumesThePacker() {
        UsePacker("sleep 2");
        const QString archive = MakeArchive("a.zip");
        MainDialog dialog(settings_, control_, geometry_, {archive}, "/");
        dialog.show();
        dialog.PauseButton()->click(); // nothing runs yet: nothing happens
        QVERIFY(!dialog.Paused());
        QTRY_VERIFY_WITH_TIMEOUT(control_.packerProcess.Current().processId != 0, 10000);
        const pid_t packer = control_.packerProcess.Current().processId;
        const QString action = dialog.ActionLine()->text();
        QVERIFY(action.startsWith("外部压缩 (1 中的 1) 文件: "));
        dialog.PauseButton()->click();
        QVERIFY(dialog.Paused());
        QCOMPARE(dialog.ActionLine()->text(), QString("暂停中..."));
        QTRY_COMPARE(ProcessState(packer), 'T');
        QString warning;
        AnswerNextMessageBox(QMessageBox::Ok, &warning);
        dialog.reject(); // closing while paused: a warning, nothing else
        QCOMPARE(warning, QString("暂停模式已启用. 要禁用它请再次点击!"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(ProcessState(packer), 'T');
        dialog.PauseButton()->click();
        QVERIFY(!dialog.Paused());
        QCOMPARE(dialog.ActionLine()->text(), action);
        QVERIFY(ProcessState(packer) != 'T');
        WaitForRunEnd(control_);
        QCOMPARE(dialog.List()->topLevelItem(0)->text(1), QString("完成"));
    }

    // The paused packer is ended from outside: pause mode ends with it, the
    // run goes on, and the window closes again when asked.
    void PauseEndsWithThePausedPacker() {
        UsePacker("sleep 30");
        const QString archive = MakeArchive("a.zip");
        MainDialog dialog(settings_, control_, geometry_, {archive}, "/");
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(control_.packerProcess.Current().processId != 0, 10000);
        const pid_t packer = control_.packerProcess.Current().processId;
        dialog.PauseButton()->click();
        QVERIFY(dialog.Paused());
        QTRY_COMPARE(ProcessState(packer), 'T');
        kill(packer, SIGKILL);
        WaitForRunEnd(control_);
        QTRY_VERIFY(!dialog.Paused());
        QVERIFY(dialog.ActionLine()->text() != QString("暂停中..."));
        QCOMPARE(dialog.List()->topLevelItemCount(), 1);
        dialog.reject(); // no warning about pause mode: the window closes
        QVERIFY(!dialog.isVisible());
    }

    void StopQuestion_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }

    void StopQuestion() {
        QFETCH(bool, stop);
        UsePacker("sleep 1");
        const QString archive = MakeArchive("a.zip");
        MainDialog dialog(settings_, control_, geometry_, {archive}, "/");
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(control_.packerProcess.Current().processId != 0, 10000);
        QString question;
        AnswerNextMessageBox(stop ? QMessageBox::Yes : QMessageBox::No, &question);
        dialog.reject();
        QVERIFY(question.startsWith("你是否想要停止 ?"));
        QCOMPARE(control_.stopRequested.load(), stop);
        WaitForRunEnd(control_);
        QCOMPARE(dialog.List()->topLevelItemCount(), stop ? 0 : 1);
        QVERIFY(dialog.ActionLine()->text().startsWith("你总共节约了 "));
        QCOMPARE(dialog.isVisible(), !stop); // Yes: the window closes after the run
    }

    void SecondCloseRequestStopsAtOnce() {
        const std::string pids = *folder_ / "pids";
        // A packer that never ends, with a child of its own.
        UsePacker("echo $$ >> " + Quote(pids) + "; sleep 1000 & echo $! >> " + Quote(pids) +
                  "; wait");
        const QString archive = MakeArchive("a.zip");
        const std::string before = test::ReadFile(archive.toStdString());
        MainDialog dialog(settings_, control_, geometry_, {archive}, "/");
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(test::ReadFile(pids).size() >= 4, 20000);
        AnswerNextMessageBox(QMessageBox::Yes);
        dialog.reject();
        QCOMPARE(dialog.ActionLine()->text(), QString("将在当前步骤完成后停止..."));
        QTest::qWait(300);
        QVERIFY(control_.workerRunning); // the packer runs on
        QString question;
        AnswerNextMessageBox(QMessageBox::Yes, &question);
        dialog.reject();
        QVERIFY(question.startsWith("你是否想要立即停止 ?"));
        QTRY_VERIFY_WITH_TIMEOUT(!control_.workerRunning, 10000);
        QTest::qWait(50);
        QCOMPARE(dialog.List()->topLevelItemCount(), 0);
        QVERIFY(!dialog.isVisible()); // the window closes once the run is over
        QCOMPARE(test::ReadFile(archive.toStdString()), before);
        std::istringstream ids(test::ReadFile(pids));
        int count = 0;
        for (pid_t pid; ids >> pid; ++count) {
            QTRY_VERIFY(ProcessState(pid) == '?' || ProcessState(pid) == 'Z');
        }
        QCOMPARE(count, 2);
        QCOMPARE(
            test::ShellOutput("ls -A " + test::Quote(folder_->Path()) + " | grep tarvex-scratch-"),
            std::string());
    }

    void GeometryIsStoredAndRestored() {
        const QString storePath = QString::fromStdString(*folder_ / "store.ini");
        QSettings store(storePath, QSettings::IniFormat);
        Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(*folder_ / "tarvex-cli"));
        test::WriteFile(*folder_ / "tarvex.ini",
                        "[TARVEX]\nPACKER-EXE-1 = zip\nPACKER-CMD-1 = %1 %2\n");
        FakeUi ui;
        ui.onDialog = [](MainDialog& dialog) {
            QCOMPARE(dialog.geometry(), QRect(50, 50, 500, 220));
            dialog.setGeometry(60, 70, 640, 300);
            dialog.List()->setColumnWidth(0, 400);
            dialog.showMaximized();
            QTest::qWait(50);
            dialog.reject();
        };
        const QString programFolder = QString::fromStdString(folder_->Path() + "/");
        QCOMPARE(RunApplication(programFolder, {}, "/", store, ui), 0);
        QVERIFY(ui.warnings.isEmpty());
        store.sync();
        QCOMPARE(store.value("Windows/Left").toInt(), 60);
        QCOMPARE(store.value("Windows/Right").toInt(), 700);
        QCOMPARE(store.value("Windows/Bottom").toInt(), 370);
        QCOMPARE(store.value("Windows/Width0").toInt(), 400);
        QCOMPARE(store.value("Windows/Width2").toInt(), 130);

        // Refused settings: the geometry is still written back.
        test::WriteFile(*folder_ / "tarvex.ini", "[TARVEX]\n");
        store.setValue("Windows/Left", 5);
        FakeUi refused;
        QCOMPARE(RunApplication(programFolder, {}, "/", store, refused), 2);
        QCOMPARE(refused.warnings, QStringList{"Tarvex|没有压缩程序, 也没有打开内部压缩: " +
                                               programFolder + "tarvex.ini"});
        QCOMPARE(store.value("Windows/Left").toInt(), 5);

        // A second instance: one warning, the store untouched.
        SingleInstanceLock first;
        QCOMPARE(first.Acquire(programFolder.toStdString()), SingleInstanceLock::Result::Locked);
        store.setValue("Windows/Left", 7);
        FakeUi second;
        QCOMPARE(RunApplication(programFolder, {}, "/", store, second), 2);
        QCOMPARE(second.warnings.size(), 1);
        QVERIFY(second.warnings[0].endsWith("|Tarvex 已经运行了 !"));
        QCOMPARE(store.value("Windows/Left").toInt(), 7);
    }

    // The sound players take the tones as WAV files: Python's reader agrees.
    void TonesAreWaveFiles() {
        const QByteArray wav = SineWave(1500, 100);
        test::WriteFile(*folder_ / "tone.wav", wav.toStdString());
        const std::string read = test::ShellOutput(
            "python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
            "peak = max(abs(int.from_bytes(w.readframes(1), \"little\", signed=True)) "
            "for _ in range(w.getnframes())); "
            "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
            "11900 <= peak <= 12000)' " +
            Quote(*folder_ / "tone.wav"));
        QCOMPARE(QString::fromStdString(read), QString("1 2 44100 4410 True\n"));
    }
};

QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
