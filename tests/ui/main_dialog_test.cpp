// The real window under the offscreen platform, driving the real worker.
#include "config/archive_types.h"
#include "config/startup.h"
#include "support/test_support.h"
#include "ui/application.h"
#include "ui/list_images.h"
#include "ui/main_dialog.h"
#include "ui/tone_player.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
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

// /proc/<pid>/stat reads "pid (name) state ..."; a name may contain spaces or parentheses, so the
// last ')' is found and the state letter sits two bytes later: "1234 (sleep) T ..." gives 'T'.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    const auto close = content.rfind(')');
    // A process that no longer has a /proc entry reads as empty and gives '?', the value the tests
    // accept for a process that is gone.
    return close == std::string::npos || close + 2 >= content.size() ? '?' : content[close + 2];
}

// Clicks the button `pick` finds in the next message box once it is up.
void ClickInNextMessageBox(std::function<QAbstractButton*(QMessageBox*)> pick,
                           QString* seenText = nullptr) {
    // Polls every 50 ms until a modal message box is up; the box's own modal loop keeps timers
    // running, so the poll still fires while the box waits for an answer.
    QTimer::singleShot(50, [pick, seenText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ClickInNextMessageBox(pick, seenText);
            return;
        }
        // The text is read before the click, while the box still exists.
        if (seenText)
            *seenText = box->text();
        pick(box)->click();
    });
}

// Answers the next message box with `button` once it is up.
void AnswerNextMessageBox(QMessageBox::StandardButton button, QString* seenText = nullptr) {
    ClickInNextMessageBox([button](QMessageBox* box) { return box->button(button); }, seenText);
}

// Answers the next message box with its button labelled `text`.
void AnswerNextMessageBox(const QString& text, QString* seenText = nullptr) {
    ClickInNextMessageBox(
        [text](QMessageBox* box) -> QAbstractButton* {
            // Labels are compared exactly, shortcut marks included.
            for (QAbstractButton* button : box->buttons())
                if (button->text() == text)
                    return button;
            return nullptr;
        },
        seenText);
}

// The processor time this process has used, all threads, in milliseconds.
long ProcessorMilliseconds() {
    std::ifstream stat("/proc/self/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // The scan starts 2 bytes after the last ')', past the space, at the state field, so spaces in
    // the process name cannot shift the count.
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    long user = 0;
    long system = 0;
    // After the name: state is field 3, utime 14, stime 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            user = std::stol(field);
        if (number == 15)
            system = std::stol(field);
    }
    // Ticks are turned into milliseconds through the tick rate: 250 ticks at 100 per second give
    // 2500 ms.
    return (user + system) * 1000 / sysconf(_SC_CLK_TCK);
}

// The processor time used while the window's loop runs for `milliseconds`.
long ProcessorMillisecondsOver(int milliseconds) {
    // qWait keeps the event loop running, so the window and the worker's threads go on using time
    // during the measurement.
    const long before = ProcessorMilliseconds();
    QTest::qWait(milliseconds);
    return ProcessorMilliseconds() - before;
}

// A startup interface that collects warnings as "caption|text" instead of showing them; RunDialog
// shows the dialog and hands it to onDialog, which can check and close it.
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

// Each test gets a new folder and settings from init, builds a MainDialog directly or through
// RunApplication, and lets the real worker process archives made with zip in the scratch folder.
class MainDialogTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempFolder> folder_;
    AppSettings settings_;
    RunControl control_;
    WindowGeometry geometry_;

    // -0 stores the file uncompressed, so any packer can save bytes on it. Every call rewrites
    // src/numbers.txt with 3000 numbered lines and makes a new archive under name.
    QString MakeArchive(const QString& name) {
        const std::string src = *folder_ / "src";
        Shell("mkdir -p " + Quote(src) + " && seq 1 3000 > " + Quote(src + "/numbers.txt"));
        const std::string path = *folder_ / name.toStdString();
        Shell("cd " + Quote(src) + " && zip -q -0 " + Quote(path) + " numbers.txt");
        return QString::fromStdString(path);
    }

    // The packer is a shell script that runs body first, such as a sleep that keeps a run going,
    // then execs zip -9. exec keeps the same process, so the recorded pid is the one that does the
    // packing and can be paused or killed.
    void UsePacker(const std::string& body) {
        const std::string packer = *folder_ / "packer";
        test::WriteFile(packer, "#!/bin/sh\n" + body + "\nexec zip -q -r -9 \"$@\"\n");
        // Without the execute bits the run could not start the script.
        chmod(packer.c_str(), 0755);
        settings_.packers = {{packer, "%1 %2"}};
    }

    static void WaitForRunEnd(RunControl& control) {
        // workerRunning goes false before the run's final queued update reaches the window, so
        // rows are checked only after the short wait below.
        QTRY_VERIFY_WITH_TIMEOUT(!control.workerRunning, 30000);
        QTest::qWait(50); // the run's last queued call
    }

  private slots:
    void init() {
        folder_ = std::make_unique<test::TempFolder>();
        settings_ = AppSettings{};
        settings_.programFolder = folder_->Path() + "/";
        settings_.noBeep = true;
        // Both flags may have been left set by a test that stopped its run; cleared, they keep a
        // new run from stopping at once.
        control_.stopRequested = false;
        control_.endNow = false;
        geometry_ = WindowGeometry{};
        // By default every test gets a packer that zips at once; tests that need a longer run
        // replace it.
        UsePacker("");
    }

    void RunFromArgumentsShowsRowsAndTexts() {
        const QString good = MakeArchive("good.zip");
        // original.zip keeps the input as it was, for the later check that packing kept names,
        // CRCs and bytes.
        Shell("cp " + Quote(good.toStdString()) + " " + Quote(*folder_ / "original.zip"));
        const QString bad = QString::fromStdString(*folder_ / "bad.zip");
        // A zip name with no zip content gives an error row.
        test::WriteFile(bad.toStdString(), "not a zip");
        // Three start paths: a good archive, a broken one, and a name that does not exist in the
        // folder.
        MainDialog dialog(settings_, control_, geometry_, {good, bad, "missing.zip"},
                          QString::fromStdString(folder_->Path()));
        // No locale is set in this program, so the window shows its Chinese texts.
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
        // A stored archive repacked with zip -9 saves bytes, so the saved column is not 0.
        QVERIFY(list->topLevelItem(0)->text(2) != "0");
        QCOMPARE(list->topLevelItem(1)->text(1), QString("错误"));
        QCOMPARE(list->topLevelItem(1)->text(2), QString("-"));
        QCOMPARE(list->topLevelItem(2)->text(1), QString("错误"));
        // A failed row has its reason on a line under it and as its tooltip;
        // the path's tooltip is the whole path (the row elides it).
        QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
        QCOMPARE(list->topLevelItem(0)->childCount(), 0);
        QCOMPARE(list->topLevelItem(0)->toolTip(0), good);
        for (int row : {1, 2}) {
            QTreeWidgetItem* item = list->topLevelItem(row);
            QCOMPARE(item->childCount(), 1);
            const QString reason = item->child(0)->text(0);
            QVERIFY(!reason.isEmpty());
            QVERIFY(item->isExpanded());
            QCOMPARE(item->toolTip(1), reason);
            QCOMPARE(item->toolTip(0), item->text(0) + "\n" + reason);
        }
        QCOMPARE(list->topLevelItem(2)->child(0)->text(0), QString("没有这个文件, 或路径太长"));
        QVERIFY(dialog.ActionLine()->text().startsWith("你总共节约了 "));
        QVERIFY(dialog.StatisticsLine()->text().startsWith("剩余文件: 0  |  完成: 100%"));
        // The progress bar goes back to 0 when the run ends, while the statistics line reports
        // 100% done.
        QCOMPARE(dialog.Progress()->value(), 0);
        QCOMPARE(test::ZipCheck("same " + Quote(good.toStdString()) + " " +
                                Quote(*folder_ / "original.zip")),
                 0);
        // Icons are compared as 14-by-14 images: the good row shows the saved image and the broken
        // one the error image.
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
        // With an archive added, a run starts, and its row comes before the skipped file's row
        // even though notes is named first.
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
        // Return would trigger a dialog's default button; the window must stay open.
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(dialog.isVisible()); // Enter never closes the window
    }

    void DropDuringARunChangesNothing() {
        // The one-second sleep keeps the first run going while the second drop arrives.
        UsePacker("sleep 1");
        const QString archive = MakeArchive("a.zip");
        MainDialog dialog(settings_, control_, geometry_, {}, "/");
        dialog.show();
        dialog.DropPaths({archive});
        // DropPaths starts the run before returning, so workerRunning is already true here.
        QVERIFY(control_.workerRunning);
        // This drop arrives during the run and is ignored: only a.zip's row remains afterwards.
        dialog.DropPaths({MakeArchive("b.zip"), archive});
        WaitForRunEnd(control_);
        QCOMPARE(dialog.List()->topLevelItemCount(), 1);
        // Idle: a drop without archives empties list and action line.
        const QString statistics = dialog.StatisticsLine()->text();
        // A drop of nothing but a missing non-archive path, while idle, empties list and action
        // line but keeps the previous run's statistics.
        dialog.DropPaths({"/nonexistent.txt"});
        QCOMPARE(dialog.List()->topLevelItemCount(), 0);
        QCOMPARE(dialog.ActionLine()->text(), QString());
        QCOMPARE(dialog.StatisticsLine()->text(), statistics);
    }

    // The Deep box starts as the settings' DEEP says and sets the mode of
    // the runs the window starts; a run keeps the mode it started with.
    void DeepBoxSetsTheRunsMode() {
        // logFile makes the run write tarvex.log into the program folder, which is the scratch
        // folder here.
        settings_.logFile = true;
        settings_.internLibdeflate = true;
        const std::string src = *folder_ / "deep";
        // The stored entry is itself gzip data made at level 1; the deep mode's log line is
        // expected for this content.
        Shell("mkdir -p " + Quote(src) + " && seq 1 20000 | gzip -1 > " +
              Quote(src + "/numbers.gz"));
        const QString archive = QString::fromStdString(*folder_ / "deep.zip");
        // again.zip is a copy for the first run, so deep.zip is still unprocessed when the deep
        // run takes it.
        Shell("cd " + Quote(src) + " && zip -q -0 " + Quote(archive.toStdString()) +
              " numbers.gz && cp " + Quote(archive.toStdString()) + " " +
              Quote(*folder_ / "again.zip"));
        const std::string log = *folder_ / "tarvex.log";
        {
            MainDialog dialog(settings_, control_, geometry_, {}, "/");
            dialog.show();
            QVERIFY(!dialog.DeepBox()->isChecked());
            QCOMPARE(dialog.DeepBox()->text(), QString("深度压缩"));
            dialog.DropPaths({QString::fromStdString(*folder_ / "again.zip")});
            WaitForRunEnd(control_);
            // With the box unchecked the run writes no line that names the deep mode.
            QVERIFY(test::ReadFile(log).find("深度压缩") == std::string::npos);
            dialog.DeepBox()->setChecked(true);
            // The sleeping packer keeps the next run going long enough to see the box disabled
            // during it.
            UsePacker("sleep 1");
            dialog.DropPaths({archive});
            QVERIFY(control_.workerRunning);
            QVERIFY(!dialog.DeepBox()->isEnabled());
            WaitForRunEnd(control_);
            QVERIFY(dialog.DeepBox()->isEnabled());
            const std::string written = test::ReadFile(log);
            // The deep mode's line of the archive, whichever candidate won.
            QVERIFY2(written.find("    深度压缩节省 ") != std::string::npos, written.c_str());
        }
        // A new dialog built with deep already set starts with the box checked.
        settings_.deep = true;
        MainDialog dialog(settings_, control_, geometry_, {}, "/");
        QVERIFY(dialog.DeepBox()->isChecked());
    }

    // The Reduce box starts as the settings' PNG-REDUCE says and lets the
    // runs the window starts reduce a PNG's pixel format.
    void ReduceBoxSetsTheRunsReductions() {
        settings_.logFile = true;
        settings_.internLibdeflate = true;
        // Adding png to the archive types lets a bare PNG file be taken into a run.
        settings_.archiveTypes = ParseArchiveTypes("zip png");
        // RGBA, every pixel opaque: the alpha channel goes.
        const std::string png = *folder_ / "opaque.png";
        test::WriteFile(*folder_ / "opaque.py",
                        "import struct, sys, zlib\n"
                        "def c(k, d):\n"
                        "    return struct.pack('>I', len(d)) + k + d + struct.pack('>I', "
                        "zlib.crc32(k + d))\n"
                        "rows = b''.join(b'\\0' + bytes((x * y + i) % 251 if i < 3 else 255 "
                        "for x in range(40) for i in range(4)) for y in range(30))\n"
                        "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + "
                        "c(b'IHDR', struct.pack('>IIBBBBB', 40, 30, 8, 6, 0, 0, 0)) + "
                        "c(b'IDAT', zlib.compress(rows, 1)) + c(b'IEND', b''))\n");
        Shell("python3 " + Quote(*folder_ / "opaque.py") + " " + Quote(png));
        const std::string log = *folder_ / "tarvex.log";
        {
            MainDialog dialog(settings_, control_, geometry_, {}, "/");
            dialog.show();
            QVERIFY(!dialog.ReduceBox()->isChecked());
            QCOMPARE(dialog.ReduceBox()->text(), QString("缩减 PNG"));
            dialog.ReduceBox()->setChecked(true);
            dialog.DropPaths({QString::fromStdString(png)});
            QVERIFY(!dialog.ReduceBox()->isEnabled());
            WaitForRunEnd(control_);
            QVERIFY(dialog.ReduceBox()->isEnabled());
            const std::string written = test::ReadFile(log);
            QVERIFY2(written.find("PNG 缩减: ALPHA") != std::string::npos, written.c_str());
            // Colour type 2 now: RGB.
            QCOMPARE(int(test::ReadFile(png).at(25)), 2);
        }
        settings_.pngReduce = true;
        MainDialog dialog(settings_, control_, geometry_, {}, "/");
        QVERIFY(dialog.ReduceBox()->isChecked());
    }

    void Sorting_data() {
        // clicks lists the columns clicked in order; savedOrder is column 2 read from the top
        // after sorting; direction is 1 for ascending and -1 for descending.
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
        // A click on an empty list is refused, so SortColumn stays -1, meaning no column is
        // sorted.
        dialog.OnColumnClicked(0); // an empty list: refused
        QCOMPARE(dialog.SortColumn(), -1);
        dialog.ApplyRow(0, "/B/a.zip", "完成", "1,200");
        dialog.ApplyRow(1, "/b/c.zip", "SKIPPED-R", "0");
        dialog.ApplyRow(2, "/a/x.ZIP", "完成", "999");
        dialog.ApplyRow(3, "/z.zip", "错误", "-");
        // Only the failed row gets a reason line, which sorting must carry along with it.
        dialog.ApplyReason(3, "why");
        for (int column : clicks)
            dialog.OnColumnClicked(column);
        QStringList order;
        for (int i = 0; i < 4; ++i) {
            QTreeWidgetItem* row = dialog.List()->topLevelItem(i);
            order << row->text(2);
            // The reason line moves with its row and stays open.
            QCOMPARE(row->childCount(), row->text(2) == "-" ? 1 : 0);
            QCOMPARE(row->isExpanded(), row->childCount() == 1);
        }
        QCOMPARE(order, savedOrder);
        QCOMPARE(dialog.SortColumn(), markedColumn);
        QCOMPARE(dialog.SortDirection(), direction);
        // Only the sorted column's header shows the mark icon.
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
        // processId becomes nonzero once the script has started; the two-second sleep keeps it
        // alive through the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(control_.packerProcess.Current().processId != 0, 10000);
        const pid_t packer = control_.packerProcess.Current().processId;
        const QString action = dialog.ActionLine()->text();
        QVERIFY(action.startsWith("外部压缩 (1 中的 1) 文件: "));
        QCOMPARE(dialog.PauseButton()->toolTip(), QString("暂停: 在下一步之前停下, 再次点击继续"));
        dialog.PauseButton()->click();
        QVERIFY(dialog.Paused());
        QVERIFY(dialog.PauseButton()->isChecked());
        QCOMPARE(dialog.PauseButton()->text(), QString("▶"));
        QCOMPARE(dialog.PauseButton()->toolTip(), QString("已暂停: 点击继续"));
        QCOMPARE(dialog.ActionLine()->text(), "暂停中... " + action);
        // Pausing stops the packer process, so its /proc state becomes 'T'; QTRY waits because the
        // signal takes effect asynchronously.
        QTRY_COMPARE(ProcessState(packer), 'T');
        QString question;
        // While paused, closing asks a question; answering Cancel leaves the window, the pause and
        // the stopped packer as they were.
        AnswerNextMessageBox(QMessageBox::Cancel, &question);
        dialog.reject(); // closing while paused asks; Cancel changes nothing
        QVERIFY(question.startsWith("Tarvex 已暂停.\n\n继续: "));
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.Paused());
        QCOMPARE(ProcessState(packer), 'T');
        dialog.PauseButton()->click();
        QVERIFY(!dialog.Paused());
        QVERIFY(!dialog.PauseButton()->isChecked());
        QCOMPARE(dialog.PauseButton()->text(), QString("P"));
        QCOMPARE(dialog.ActionLine()->text(), action);
        // Resuming continues the packer, so it leaves the stopped state at once.
        QVERIFY(ProcessState(packer) != 'T');
        WaitForRunEnd(control_);
        QCOMPARE(dialog.List()->topLevelItem(0)->text(1), QString("完成"));
    }

    // The paused packer is ended from outside: the run stays paused at its
    // next step until the user resumes it, then ends, and the window closes
    // again when asked.
    void PauseOutlastsThePausedPacker() {
        UsePacker("sleep 30");
        const QString archive = MakeArchive("a.zip");
        MainDialog dialog(settings_, control_, geometry_, {archive}, "/");
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(control_.packerProcess.Current().processId != 0, 10000);
        const pid_t packer = control_.packerProcess.Current().processId;
        dialog.PauseButton()->click();
        QVERIFY(dialog.Paused());
        QTRY_COMPARE(ProcessState(packer), 'T');
        // SIGKILL ends even a stopped process, so the packer goes away while the run is paused.
        kill(packer, SIGKILL);
        // The run sees its packer end and then halts at its next step: still going, still paused,
        // and no row yet.
        QTRY_COMPARE(control_.packerProcess.Current().processId, 0);
        QTest::qWait(500);
        QVERIFY(control_.workerRunning);
        QVERIFY(dialog.Paused());
        QVERIFY(dialog.ActionLine()->text().startsWith("暂停中... "));
        QCOMPARE(dialog.List()->topLevelItemCount(), 0);
        // Only the user's resume lets the run go on and finish, with one row.
        dialog.PauseButton()->click();
        WaitForRunEnd(control_);
        QVERIFY(!dialog.Paused());
        QCOMPARE(dialog.List()->topLevelItemCount(), 1);
        QCOMPARE(dialog.List()->topLevelItem(0)->text(1),
                 QString("完成")); // the others' candidates
        dialog.reject();           // no question: the window closes
        QVERIFY(!dialog.isVisible());
    }

    // Zopfli on many small files, so that its pieces of work are short.
    QString MakeManyFilesArchive(const QString& name) {
        // Each file f$i holds seq i 3 i+3000, 1001 numbers; the settings here make the run use
        // internal Zopfli with 200 iterations on one thread and no skip gain, so they must be set
        // before the dialog is built.
        const std::string src = *folder_ / "many";
        Shell("mkdir -p " + Quote(src) + " && cd " + Quote(src) +
              " && for i in $(seq 1 150); do seq $i 3 $((i + 3000)) > f$i.txt; done");
        const std::string path = *folder_ / name.toStdString();
        Shell("cd " + Quote(src) + " && zip -q -0 " + Quote(path) + " *.txt");
        settings_.internZopfli = true;
        settings_.zopfliIterations = 200;
        settings_.zopfliSkipGain = 0;
        settings_.engineThreads = 1;
        return QString::fromStdString(path);
    }

    void PauseHoldsTheInternalPacking_data() {
        // The last two labels are buttons of the close question, matched by their exact text.
        QTest::addColumn<QString>("goOn"); // the pause button, or the close question's answer
        QTest::newRow("pause button") << QString("P");
        QTest::newRow("close, resume") << QString("继续");
        QTest::newRow("close, stop") << QString("停止");
    }

    void PauseHoldsTheInternalPacking() {
        QFETCH(QString, goOn);
        const QString archive = MakeManyFilesArchive("a.zip");
        const std::string before = test::ReadFile(archive.toStdString());
        MainDialog dialog(settings_, control_, geometry_, {archive}, "/");
        dialog.show();
        // Zopfli has begun its candidate.
        const std::string zopfli = Quote(folder_->Path()) + "/tarvex-scratch-*/_zopfli/a.zip";
        // The _zopfli copy in a scratch folder shows that Zopfli has begun; the wildcard stays
        // outside the quotes so the shell expands it.
        QTRY_VERIFY_WITH_TIMEOUT(test::Shell("test -e " + zopfli) == 0, 30000);
        QCOMPARE(dialog.ActionLine()->text(), QString("内部压缩文件: a.zip"));
        dialog.PauseButton()->click();
        QVERIFY(dialog.Paused());
        QCOMPARE(dialog.ActionLine()->text(), QString("暂停中... 内部压缩文件: a.zip"));
        // The engine halts after the piece in hand: no processor time is
        // used any more, the run stays where it is.
        QTRY_VERIFY_WITH_TIMEOUT(ProcessorMillisecondsOver(500) < 50, 20000);
        QVERIFY(ProcessorMillisecondsOver(1000) < 100);
        QVERIFY(control_.workerRunning);
        // Within Zopfli's work, not after it: its candidate is unfinished.
        QVERIFY(test::Shell("unzip -tq " + zopfli + " >/dev/null 2>&1") != 0);
        QString question;
        AnswerNextMessageBox(QMessageBox::Cancel, &question);
        dialog.reject();
        QCOMPARE(question, QString("Tarvex 已暂停.\n\n继续: 从暂停处接着工作.\n停止: "
                                   "在当前步骤完成后停止并关闭软件,\n尚未替换的压缩包保持原样."));
        QVERIFY(dialog.Paused());
        QVERIFY(ProcessorMillisecondsOver(500) < 50);
        // The run resumes either through the pause button or by closing again and picking the
        // question's button with that label.
        if (goOn == "P") {
            dialog.PauseButton()->click();
        } else {
            AnswerNextMessageBox(goOn);
            dialog.reject();
        }
        QVERIFY(!dialog.Paused());
        QVERIFY(!dialog.PauseButton()->isChecked());
        if (goOn != "停止") {
            QCOMPARE(dialog.ActionLine()->text(), QString("内部压缩文件: a.zip"));
            // The engine moves again.
            const long resumed = ProcessorMilliseconds();
            QTRY_VERIFY_WITH_TIMEOUT(ProcessorMilliseconds() - resumed > 300, 20000);
            QVERIFY(control_.workerRunning);
            // After a resume, the run is stopped with Yes to the ordinary stop question; in the
            // stop row the close question's stop button has already done so.
            AnswerNextMessageBox(QMessageBox::Yes, &question);
            dialog.reject();
            QVERIFY(question.startsWith(
                "你是否想要停止 ?\n\n如果是, Tarvex "
                "将在当前步骤完成后停止并关闭软件.\n尚未替换的压缩包保持原样."));
        }
        QCOMPARE(dialog.ActionLine()->text(), QString("将在当前步骤完成后停止..."));
        // The engine sees the stop at its next look; the archive is left.
        WaitForRunEnd(control_);
        // A stopped run adds no row, the window closes after it, and the archive keeps every byte
        // it had.
        QCOMPARE(dialog.List()->topLevelItemCount(), 0);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(test::ReadFile(archive.toStdString()), before);
    }

    // Ctrl+O and the add button's two entries ask for archives or a folder
    // and take what is chosen as named paths; nothing chosen, nothing done.
    void AddTakesChosenArchivesOrAFolder() {
        const QString good = MakeArchive("good.zip");
        const QString notes = QString::fromStdString(*folder_ / "notes.txt");
        test::WriteFile(notes.toStdString(), "text");
        Shell("mkdir -p " + Quote(*folder_ / "sub") + " && cp " + Quote(good.toStdString()) + " " +
              Quote(*folder_ / "sub/inner.zip"));
        MainDialog dialog(settings_, control_, geometry_, {}, "/");
        QList<bool> asked; // true: a folder was asked for
        QStringList chosen;
        // Replaces the file dialog: it records whether a folder was asked for and returns chosen
        // only when the dialog itself is the parent.
        dialog.SetPathChooser([&](QWidget* parent, bool folder) {
            asked << folder;
            return parent == &dialog ? chosen : QStringList{};
        });
        dialog.show();
        // The Ctrl+O shortcut only reaches an active window.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QPushButton* add = dialog.AddButton();
        QCOMPARE(add->text(), QString("添加..."));
        QVERIFY(add->toolTip().contains("Ctrl+O"));
        QCOMPARE(add->menu()->actions(),
                 (QList<QAction*>{dialog.AddArchivesAction(), dialog.AddFolderAction()}));
        QCOMPARE(dialog.AddArchivesAction()->shortcut(), QKeySequence(QKeySequence::Open));

        QTest::keyClick(&dialog, Qt::Key_O, Qt::ControlModifier); // nothing chosen
        QCOMPARE(asked, QList<bool>{false});
        QVERIFY(!control_.workerRunning);
        QCOMPARE(dialog.List()->topLevelItemCount(), 0);

        chosen = {good, notes};
        QTest::keyClick(&dialog, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(control_.workerRunning);
        QVERIFY(!add->isEnabled()); // nothing is added during a run
        // During the run Ctrl+O asks nothing, so asked still has only two entries.
        QTest::keyClick(&dialog, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(asked, (QList<bool>{false, false}));
        WaitForRunEnd(control_);
        QVERIFY(add->isEnabled());
        QTreeWidget* list = dialog.List();
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), good);
        QCOMPARE(list->topLevelItem(0)->text(1), QString("完成"));
        QCOMPARE(list->topLevelItem(1)->text(0), notes); // a chosen file of another type is told
        QCOMPARE(list->topLevelItem(1)->text(1), QString("SKIPPED-T"));
        QCOMPARE(list->topLevelItem(1)->toolTip(1),
                 QString("文件已跳过. 它的类型不在 ARCHIVE-TYPES 中."));

        // A folder while folders are not searched: a row says so.
        const QString sub = QString::fromStdString(*folder_ / "sub");
        chosen = {sub};
        // Ctrl+Shift+O asks for a folder instead of archives.
        QTest::keyClick(&dialog, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(asked, (QList<bool>{false, false, true}));
        // The earlier rows are cleared; without WORK-RECURSIVE the folder gets one row whose
        // tooltip names the setting to change.
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), sub);
        QVERIFY(list->topLevelItem(0)->toolTip(1).contains("WORK-RECURSIVE = 1"));
        // chosen still holds sub, so triggering the folder entry again makes the run search it and
        // pack inner.zip.
        settings_.workRecursive = true;
        dialog.AddFolderAction()->trigger();
        WaitForRunEnd(control_);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0),
                 QString::fromStdString(*folder_ / "sub/inner.zip"));
        QCOMPARE(list->topLevelItem(0)->text(1), QString("完成"));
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
        // No lets the run finish with its row; Yes sets stopRequested, the current step ends, no
        // row is added, and the window closes once the run is over.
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
        // The first Yes only asks for a stop after the current step; the packer never ends, so the
        // run keeps going.
        AnswerNextMessageBox(QMessageBox::Yes);
        dialog.reject();
        QCOMPARE(dialog.ActionLine()->text(), QString("将在当前步骤完成后停止..."));
        QTest::qWait(300);
        QVERIFY(control_.workerRunning); // the packer runs on
        QString question;
        // A second close asks whether to stop at once; Yes ends the run within 10 s, packer
        // included.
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
        // Each recorded pid must be gone ('?') or an unreaped zombie ('Z'), and count confirms
        // that both pids were read.
        for (pid_t pid; ids >> pid; ++count) {
            QTRY_VERIFY(ProcessState(pid) == '?' || ProcessState(pid) == 'Z');
        }
        QCOMPARE(count, 2);
        // No scratch folder is left behind in the program folder after the forced stop.
        QCOMPARE(
            test::ShellOutput("ls -A " + test::Quote(folder_->Path()) + " | grep tarvex-scratch-"),
            std::string());
    }

    void GeometryIsStoredAndRestored() {
        const QString storePath = QString::fromStdString(*folder_ / "store.ini");
        QSettings store(storePath, QSettings::IniFormat);
        // The program folder gets a copy of tarvex-cli and a tarvex.ini with a single zip packer,
        // so RunApplication finds settings it accepts.
        Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(*folder_ / "tarvex-cli"));
        test::WriteFile(*folder_ / "tarvex.ini",
                        "[TARVEX]\nPACKER-EXE-1 = zip\nPACKER-CMD-1 = %1 %2\n");
        FakeUi ui;
        ui.onDialog = [](MainDialog& dialog) {
            // With an empty store, the window opens at 50,50 and is 760 by 420.
            QCOMPARE(dialog.geometry(), QRect(50, 50, 760, 420));
            // The path column takes the free width, at any size.
            const auto filled = [&dialog] {
                QTreeWidget* list = dialog.List();
                // The three column widths add up to the viewport width, so the path column takes
                // up any change in size.
                return list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2) ==
                       list->viewport()->width();
            };
            QTRY_VERIFY(filled());
            // Geometry and the third column's width are changed, then the window is maximized
            // before closing; the stored values are still the normal geometry.
            dialog.setGeometry(60, 70, 640, 300);
            dialog.List()->setColumnWidth(2, 170);
            QTRY_VERIFY(filled());
            dialog.showMaximized();
            QTest::qWait(50);
            dialog.reject();
        };
        const QString programFolder = QString::fromStdString(folder_->Path() + "/");
        QCOMPARE(RunApplication(programFolder, {}, "/", store, ui), 0);
        QVERIFY(ui.warnings.isEmpty());
        store.sync();
        // Right and bottom are stored as left + width and top + height: 60 + 640 = 700 and 70 +
        // 300 = 370.
        QCOMPARE(store.value("Windows/Left").toInt(), 60);
        QCOMPARE(store.value("Windows/Right").toInt(), 700);
        QCOMPARE(store.value("Windows/Bottom").toInt(), 370);
        QCOMPARE(store.value("Windows/Width2").toInt(), 170);

        // Refused settings: the geometry is still written back.
        test::WriteFile(*folder_ / "tarvex.ini", "[TARVEX]\n");
        store.setValue("Windows/Left", 5);
        FakeUi refused;
        // An ini with no packer is refused with exit code 2 and one warning that names the file;
        // Left, set to 5 just before, still reads 5.
        QCOMPARE(RunApplication(programFolder, {}, "/", store, refused), 2);
        QCOMPARE(refused.warnings, QStringList{"Tarvex|没有压缩程序, 也没有打开内部压缩: " +
                                               programFolder + "tarvex.ini"});
        QCOMPARE(store.value("Windows/Left").toInt(), 5);

        // Mistakes that do not stop the start: one box says them all, the
        // window opens.
        test::WriteFile(*folder_ / "tarvex.ini",
                        "[TARVEX]\nPACKER-EXE-1 = zip\nPACKER-CMD-1 = %1 %2\nKEEP-ORDR = 1\nodd\n");
        FakeUi mistakes;
        bool opened = false;
        mistakes.onDialog = [&opened](MainDialog& dialog) {
            opened = true;
            dialog.reject();
        };
        QCOMPARE(RunApplication(programFolder, {}, "/", store, mistakes), 0);
        QVERIFY(opened);
        QCOMPARE(mistakes.warnings.size(), 1);
        QCOMPARE(mistakes.warnings[0].count(programFolder + "tarvex.ini:"), 2);

        // A second instance: one warning, the store untouched.
        SingleInstanceLock first;
        // The lock is held here, so RunApplication finds another instance running: it exits with 2
        // and Left keeps the 7 set just before.
        QCOMPARE(first.Acquire(programFolder.toStdString()), SingleInstanceLock::Result::Locked);
        store.setValue("Windows/Left", 7);
        FakeUi second;
        QCOMPARE(RunApplication(programFolder, {}, "/", store, second), 2);
        QCOMPARE(second.warnings.size(), 1);
        QVERIFY(second.warnings[0].endsWith("|Tarvex 已经运行了 !"));
        QCOMPARE(store.value("Windows/Left").toInt(), 7);
    }

    // A sound player with no sound server complains on its standard error;
    // none of that reaches the program's own.
    void TonesLeaveStandardErrorAlone() {
        const std::string bin = *folder_ / "bin";
        const std::string played = *folder_ / "played";
        Shell("mkdir " + Quote(bin));
        // A fake paplay placed first on PATH copies its input to played, then writes to both
        // standard error and standard output.
        test::WriteFile(bin + "/paplay", "#!/bin/sh\ncat > " + Quote(played) +
                                             "\necho 'Connection failure: Connection refused' >&2\n"
                                             "echo 'noise on standard output'\n");
        chmod((bin + "/paplay").c_str(), 0755);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);
        const std::string errors = *folder_ / "errors";
        // Standard error is redirected at descriptor level, so child processes that inherit
        // descriptor 2 write to the file too; the saved copy restores it afterwards.
        const int saved = dup(2);
        const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 2);
        close(file);
        {
            // The player is scoped so that its destruction happens while standard error is still
            // captured.
            TonePlayer tones;
            tones.Play(1000, 50);
            // A WAV header is 44 bytes, so a longer file shows that samples arrived.
            QTRY_VERIFY_WITH_TIMEOUT(test::ReadFile(played).size() > 44, 10000);
            QTest::qWait(300); // the player's last words
        }
        dup2(saved, 2);
        close(saved);
        qputenv("PATH", path);
        QCOMPARE(QString::fromStdString(test::ReadFile(errors)), QString());
    }

    // The sound players take the tones as WAV files: Python's reader agrees.
    void TonesAreWaveFiles() {
        // 100 ms at 44100 frames per second gives the 4410 frames expected; Python reads each
        // frame as a signed little-endian 16-bit sample and checks the peak lies between 11900 and
        // 12000.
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
