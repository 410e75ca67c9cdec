// The window in each language, the layout of its text lines, the side of the
// sort mark and the actions a drop is taken with; offscreen, with the real
// translations built into the program.
#include "support/test_support.h"
#include "ui/header_mark_style.h"
#include "ui/list_images.h"
#include "ui/main_dialog.h"
#include "ui/translations.h"
#include "ui/ui_text.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace tarvex;

namespace {

// The text of a button as the user reads it: without the shortcut mark.
QString Shown(const QAbstractButton* button) {
    // text() returns a copy, so remove() leaves the button untouched; the '&' marking the shortcut
    // letter goes, and "&Yes" reads as "Yes".
    QString text = button->text();
    return text.remove('&');
}

// What ReadNextQuestion saw: the box text and the Yes and No labels as the user reads them.
struct QuestionSeen {
    QString text;
    QString yes;
    QString no;
};

// Reads the next message box once it is up, then answers No.
void ReadNextQuestion(QuestionSeen& seen) {
    // The timer fires inside the modal loop that reject() opens, so the box can be read while it
    // is up; until a message box is active the lambda schedules itself again every 20 ms. seen is
    // held by reference and must outlive the answer, which the blocking reject() in the caller
    // ensures.
    QTimer::singleShot(20, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ReadNextQuestion(seen);
            return;
        }
        seen = {box->text(), Shown(box->button(QMessageBox::Yes)),
                Shown(box->button(QMessageBox::No))};
        // Clicking No closes the box and returns control to the code that asked.
        box->button(QMessageBox::No)->click();
    });
}

void UseLocale(const QByteArray& messages) {
    // An empty LC_ALL would otherwise override LC_MESSAGES, which carries the language under test.
    qputenv("LC_ALL", "");
    qputenv("LC_MESSAGES", messages);
    // The translations are installed for the whole process, so every dialog built afterwards uses
    // this language.
    InstallTranslations(LanguageFromEnvironment());
}

// The leftmost and rightmost columns of `image` within [from, to) whose
// pixels differ from `other` (or, without one, from the column at `to` - 1).
std::pair<int, int> ChangedColumns(const QImage& image, const QImage* other, int from, int to) {
    // When no column differs, both ends stay -1.
    int first = -1;
    int last = -1;
    for (int x = from; x < to; ++x)
        for (int y = 0; y < image.height(); ++y) {
            // Without other, the column at to - 1 is the background reference, so that column must
            // not contain any of what is looked for.
            const QRgb reference = other ? other->pixel(x, y) : image.pixel(to - 1, y);
            if (image.pixel(x, y) != reference) {
                // For example, if columns 12 to 40 differ, first stays at 12 and last ends at 40.
                first = first < 0 ? x : first;
                last = x;
                // One differing pixel is enough to mark the column, so the rest of it is skipped.
                break;
            }
        }
    return {first, last};
}

} // namespace

// Each test builds a new MainDialog over a new scratch folder. Translations belong to the process,
// so tests that check texts set their locale first.
class LocaleTest : public QObject {
    Q_OBJECT

  private:
    // The scratch folder, settings, run control and geometry each dialog is built from; init
    // resets all four before every test.
    std::unique_ptr<test::TempFolder> folder_;
    AppSettings settings_;
    RunControl control_;
    WindowGeometry geometry_;

    // The start path list is empty, so building a dialog never starts a run; the start folder is
    // the scratch folder.
    std::unique_ptr<MainDialog> Dialog() {
        return std::make_unique<MainDialog>(settings_, control_, geometry_, QStringList{},
                                            QString::fromStdString(folder_->Path()));
    }

  private slots:
    void init() {
        // init runs before each test function and each data row, so every case gets its own folder
        // and default settings.
        folder_ = std::make_unique<test::TempFolder>();
        settings_ = AppSettings{};
        settings_.programFolder = folder_->Path() + "/";
        settings_.noBeep = true;
        geometry_ = WindowGeometry{};
        // With no run marked as going, closing a dialog asks no stop question unless a test sets
        // workerRunning itself.
        control_.workerRunning = false;
    }

    // After the last test, the Chinese translations are installed again.
    void cleanupTestCase() { UseLocale("zh_CN.UTF-8"); }

    void WindowAndButtonsSpeakTheLocale_data() {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QStringList>("buttons"); // Yes, No, OK
        QTest::addColumn<QStringList>("texts");   // title, columns, hint, statistics, add, pause
        QTest::addColumn<QStringList>("rows");    // done, error, skipped
        QTest::addColumn<QString>("question");
        // Chinese texts, with the window title in its full form, the one the other tests expect
        // when no locale is set.
        const QStringList chineseTexts{">Tarvex<     汉化：Qelo",
                                       "文件",
                                       "状况",
                                       "节约字节",
                                       "拖入一些 ZIP 文件...",
                                       "剩余文件: 0  |  完成: 0%",
                                       "添加...",
                                       "暂停: 在下一步之前停下, 再次点击继续"};
        const QStringList englishTexts{
            "Tarvex",
            "File",
            "Status",
            "Bytes saved",
            "Drop some ZIP files here...",
            "Files left: 0  |  Done: 0%",
            "Add...",
            "Pause: the work halts before its next step; click again to go on"};
        QTest::newRow("Chinese") << QByteArray("zh_CN.UTF-8")
                                 << QStringList{"是(Y)", "否(N)", "确定"} << chineseTexts
                                 << QStringList{"完成", "错误", "SKIPPED-R"} << "你是否想要停止 ?";
        QTest::newRow("English") << QByteArray("en_US.UTF-8") << QStringList{"Yes", "No", "OK"}
                                 << englishTexts << QStringList{"Done", "Error", "SKIPPED-R"}
                                 << "Do you want to stop?";
        // A locale with no Chinese translation gets the English texts, not the Chinese ones.
        QTest::newRow("German is not Chinese")
            << QByteArray("de_DE.UTF-8") << QStringList{"Yes", "No", "OK"} << englishTexts
            << QStringList{"Done", "Error", "SKIPPED-R"} << "Do you want to stop?";
        // Switching back after two non-Chinese rows shows that the installed translations can be
        // replaced in either direction within one process.
        QTest::newRow("Chinese again")
            << QByteArray("zh_CN.UTF-8") << QStringList{"是(Y)", "否(N)", "确定"} << chineseTexts
            << QStringList{"完成", "错误", "SKIPPED-R"} << "你是否想要停止 ?";
    }

    void WindowAndButtonsSpeakTheLocale() {
        QFETCH(QByteArray, locale);
        QFETCH(QStringList, buttons);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, rows);
        QFETCH(QString, question);
        UseLocale(locale);

        // The dialog is built after the switch, so all of its texts come from the new
        // translations.
        auto dialog = Dialog();
        dialog->show();
        QCOMPARE(dialog->windowTitle(), texts[0]);
        for (int column = 0; column < 3; ++column)
            QCOMPARE(dialog->List()->headerItem()->text(column), texts[1 + column]);
        QCOMPARE(dialog->ActionLine()->text(), texts[4]);
        // Only the start is compared, because the statistics line continues with more fields after
        // the percentage done.
        QVERIFY2(dialog->StatisticsLine()->text().startsWith(texts[5]),
                 qPrintable(dialog->StatisticsLine()->text()));
        QCOMPARE(dialog->AddButton()->text(), texts[6]);
        QCOMPARE(dialog->PauseButton()->toolTip(), texts[7]);

        // Rows carry the program's own status words; the window shows them
        // in its language.
        dialog->ApplyRow(0, "/a.zip", "完成", "1");
        dialog->ApplyRow(1, "/b.zip", "错误", "-");
        dialog->ApplyRow(2, "/c.zip", "SKIPPED-R", "0");
        for (int row = 0; row < 3; ++row)
            QCOMPARE(dialog->List()->topLevelItem(row)->text(1), rows[row]);

        // The stop question of a run, with Qt's own buttons.
        control_.workerRunning = true;
        QuestionSeen seen;
        ReadNextQuestion(seen);
        dialog->reject();
        control_.workerRunning = false;
        QVERIFY2(seen.text.startsWith(question), qPrintable(seen.text));
        QCOMPARE(seen.yes, buttons[0]);
        QCOMPARE(seen.no, buttons[1]);
        QVERIFY(dialog->isVisible()); // No: the run goes on

        // A box built here with the program's caption and text shows that the OK label, which Qt
        // supplies, follows the installed language as well.
        QMessageBox warning(QMessageBox::Warning, UiText(IDS_QUIT_CAPTION),
                            UiText(IDS_PAUSE_ON_CLOSE), QMessageBox::Ok);
        QCOMPARE(Shown(warning.button(QMessageBox::Ok)), buttons[2]);

        // What the worker composes comes from the same translations.
        QCOMPARE(QString::fromStdString(Shown(IDS_EXTRACTING)), UiText(IDS_EXTRACTING));
    }

    // translations/tarvex_en.ts and the core's English (what tarvex-cli
    // prints) say the same.
    void EnglishTranslationMatchesTheCoreTable() {
        // C.UTF-8 names no language, so UiText gives the English translation, which is compared
        // with EnglishText for every id in TextIds.
        UseLocale("C.UTF-8");
        for (const int id : TextIds())
            QCOMPARE(UiText(id).toStdString(), std::string(EnglishText(id)));
    }

    void TextLinesFitTheFont_data() {
        // Three font sizes, from small to large: at every size the text lines must grow to fit and
        // must not be cut.
        QTest::addColumn<int>("points");
        QTest::newRow("9 pt") << 9;
        QTest::newRow("12 pt") << 12;
        QTest::newRow("20 pt") << 20;
    }

    void TextLinesFitTheFont() {
        QFETCH(int, points);
        auto dialog = Dialog();
        QFont font = dialog->font();
        font.setPointSize(points);
        dialog->setFont(font);
        // The offscreen platform applies the size after show, so QTRY_COMPARE waits until the
        // height really is 300 before any geometry is read.
        dialog->resize(500, 300);
        dialog->show();
        QTRY_COMPARE(dialog->height(), 300);
        QLabel* action = dialog->ActionLine();
        QLabel* statistics = dialog->StatisticsLine();
        // A label needs its font height plus a frame above and below; for a 9-point font this may
        // be under 16, which is why the 16-pixel floor is checked on its own.
        const int needed = action->fontMetrics().height() + 2 * action->frameWidth();
        for (QLabel* line : {action, statistics}) {
            QVERIFY2(line->height() >= needed, qPrintable(QString::number(line->height())));
            QVERIFY(line->height() >= 16);
            QVERIFY(line->contentsRect().height() >= line->fontMetrics().height());
        }
        // Stacked without gaps or overlaps from the list down to the bottom.
        QCOMPARE(dialog->List()->geometry().bottom() + 1, dialog->Progress()->y());
        QCOMPARE(dialog->Progress()->height(), 16);
        // The pause button is a 16-by-16 square at the right end of the progress bar's row.
        QCOMPARE(dialog->PauseButton()->geometry(),
                 QRect(dialog->width() - 16, dialog->Progress()->y(), 16, 16));
        QCOMPARE(dialog->Progress()->geometry().bottom() + 1, action->y());
        QCOMPARE(action->geometry().bottom() + 1, statistics->y());
        QCOMPARE(statistics->geometry().bottom() + 1, dialog->height());
    }

    void MarkPlacedRightOfTheText_data() {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("width");
        QTest::newRow("left") << int(Qt::AlignLeft | Qt::AlignVCenter) << 200;
        QTest::newRow("centred") << int(Qt::AlignCenter) << 200;
        QTest::newRow("right") << int(Qt::AlignRight | Qt::AlignVCenter) << 200;
        // Thirty pixels are less than the text wants, which checks that the mark still stays
        // inside the area and right of the text.
        QTest::newRow("narrow") << int(Qt::AlignRight | Qt::AlignVCenter) << 30;
    }

    void MarkPlacedRightOfTheText() {
        QFETCH(int, alignment);
        QFETCH(int, width);
        // The area starts at x 10, so a placement that ignored the area's left edge would fail the
        // containment checks.
        const QRect area(10, 0, width, 20);
        const QFontMetrics metrics(QApplication::font());
        const HeaderLabelPlaces places = PlaceHeaderLabel(area, "节约字节 Bytes", metrics,
                                                          Qt::Alignment(alignment), ListImageSize);
        // right() is left + width - 1, so mark.left() > text.right() means the two share no
        // column.
        QVERIFY(places.mark.left() > places.text.right());
        QVERIFY(area.contains(places.text.topLeft()));
        QVERIFY(area.contains(places.mark));
        QCOMPARE(places.mark.size(), QSize(ListImageSize, ListImageSize));
        // Right alignment puts the mark flush at the area's right edge and left alignment puts the
        // text at its left edge; centred rows check only order and containment.
        if (alignment & Qt::AlignRight)
            QCOMPARE(places.mark.right(), area.right());
        if (alignment & Qt::AlignLeft)
            QCOMPARE(places.text.left(), area.left());
    }

    // The drawn header: the mark appears right of the column's text.
    void HeaderShowsTheMarkRightOfTheText() {
        auto dialog = Dialog();
        dialog->resize(600, 300);
        dialog->show();
        // Two rows make the column sortable, so the click below is taken and draws a mark.
        dialog->ApplyRow(0, "/b.zip", "完成", "1");
        dialog->ApplyRow(1, "/a.zip", "完成", "2");
        QHeaderView* header = dialog->List()->header();
        // end is the width of the path column's header section, so both scans stay inside that
        // section.
        const int end = header->sectionSize(0);
        // plain is grabbed before any sort, when the header has no mark.
        const QImage plain = header->grab().toImage();
        dialog->OnColumnClicked(0);
        QCOMPARE(dialog->SortColumn(), 0);
        const QImage marked = header->grab().toImage();
        // In the unmarked header, the columns that differ from column end - 5 are the text;
        // stopping 4 pixels short of the section end keeps that reference column inside the
        // section.
        const auto text = ChangedColumns(plain, nullptr, 0, end - 4);
        // Comparing with plain column by column leaves only what the click added, the mark.
        const auto mark = ChangedColumns(marked, &plain, 0, end);
        QVERIFY(text.first >= 0 && mark.first >= 0);
        QVERIFY2(mark.first > text.second, qPrintable(QString("text %1..%2, mark %3..%4")
                                                          .arg(text.first)
                                                          .arg(text.second)
                                                          .arg(mark.first)
                                                          .arg(mark.second)));
        // A changed span under two image widths shows that only the mark was added and the text
        // was not redrawn elsewhere.
        QVERIFY(mark.second - mark.first < 2 * ListImageSize);
    }

    void DropsAreCopiesOrLinksNeverMoves_data() {
        QTest::addColumn<int>("possible");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("proposed"); // what the source asks for
        QTest::addColumn<int>("taken");    // what the window takes; IgnoreAction: refused
        // Copy or move: the usual offer of a file manager's drag.
        const int copyMove = Qt::CopyAction | Qt::MoveAction;
        QTest::newRow("copy asked")
            << copyMove << int(Qt::NoModifier) << int(Qt::CopyAction) << int(Qt::CopyAction);
        // Shift proposes a move; since copy is on offer, the window takes a copy instead.
        QTest::newRow("move asked, copy taken")
            << copyMove << int(Qt::ShiftModifier) << int(Qt::MoveAction) << int(Qt::CopyAction);
        QTest::newRow("link asked")
            << int(Qt::CopyAction | Qt::LinkAction) << int(Qt::ControlModifier | Qt::ShiftModifier)
            << int(Qt::LinkAction) << int(Qt::LinkAction);
        // When copy is not on offer, a link is taken instead of the move.
        QTest::newRow("move or link, link taken")
            << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::ShiftModifier) << int(Qt::MoveAction)
            << int(Qt::LinkAction);
        // With move as the only choice, nothing can be taken and the drop is refused.
        QTest::newRow("move only, refused") << int(Qt::MoveAction) << int(Qt::ShiftModifier)
                                            << int(Qt::MoveAction) << int(Qt::IgnoreAction);
    }

    void DropsAreCopiesOrLinksNeverMoves() {
        QFETCH(int, possible);
        QFETCH(int, modifiers);
        QFETCH(int, proposed);
        QFETCH(int, taken);
        auto dialog = Dialog();
        dialog->show();
        // Drops that are taken clear this row, and refused drops leave it, which the final count
        // shows.
        dialog->ApplyRow(0, "/old.zip", "完成", "1"); // a drop that is taken clears it
        QMimeData data;
        // A folder without archives: a drop that is taken only clears the list.
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder_->Path()))});
        const auto actions = Qt::DropActions(possible);
        const auto keys = Qt::KeyboardModifiers(modifiers);

        QDragEnterEvent enter(QPoint(10, 10), actions, &data, Qt::LeftButton, keys);
        // proposedAction is computed by Qt from the modifiers and the possible actions, and is
        // checked before the dialog sees the event so that the data's proposed column is known to
        // hold.
        QCOMPARE(int(enter.proposedAction()), proposed);
        // sendEvent delivers at once, so enter, move and drop are handled in the order a real drag
        // gives them.
        QCoreApplication::sendEvent(dialog.get(), &enter);
        QDragMoveEvent move(QPoint(20, 20), actions, &data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(dialog.get(), &move);
        QDropEvent drop(QPointF(20, 20), actions, &data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(dialog.get(), &drop);

        const bool accepted = taken != Qt::IgnoreAction;
        // All three events must agree, either all accepted with the expected action or all
        // refused.
        for (QDropEvent* event :
             {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
            QCOMPARE(event->isAccepted(), accepted);
            if (accepted)
                QCOMPARE(int(event->dropAction()), taken);
        }
        // The dropped folder holds no archives, so a taken drop leaves 0 rows and a refused one
        // keeps the 1.
        QCOMPARE(dialog->List()->topLevelItemCount(), accepted ? 0 : 1);
    }
};

// Creates the application object and runs each private slot as a test, calling init before each
// one.
QTEST_MAIN(LocaleTest)
#include "locale_test.moc"
