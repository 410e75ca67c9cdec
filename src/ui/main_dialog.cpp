#include "ui/main_dialog.h"

#include "ui/dialog_observer.h"
#include "ui/header_mark_style.h"
#include "ui/list_images.h"
#include "ui/row_sorting.h"
#include "ui/tone_player.h"
#include "ui/ui_text.h"

#include <QCoreApplication>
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
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <system_error>

namespace tarvex {

namespace {

constexpr Qt::Alignment ColumnAlignment[3] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter,
                                              Qt::AlignRight | Qt::AlignVCenter};
constexpr int ColumnTitle[3] = {IDS_COLUMN_FILE, IDS_COLUMN_STATUS, IDS_COLUMN_SAVED};
constexpr int ProgressHeight = 16;
// The bar's range: the share of the run's bytes done, in tenths of a percent.
constexpr int ProgressSteps = 1000;

// A drop is taken as a copy or a link, never as a move: a file manager that
// saw a move accepted would delete the archives it dragged here.
Qt::DropAction AcceptedDropAction(Qt::DropActions possible, Qt::DropAction proposed) {
    if (proposed == Qt::CopyAction || proposed == Qt::LinkAction)
        return proposed;
    if (possible & Qt::CopyAction)
        return Qt::CopyAction;
    if (possible & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// Accepts a drag or drop carrying files as a copy or a link; true if it did.
bool AcceptAsCopyOrLink(QDropEvent* event) {
    const Qt::DropAction action =
        AcceptedDropAction(event->possibleActions(), event->proposedAction());
    if (!event->mimeData()->hasUrls() || action == Qt::IgnoreAction) {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

} // namespace

MainDialog::MainDialog(const AppSettings& settings, RunControl& control, WindowGeometry& geometry,
                       const QStringList& arguments, const QString& startFolder, QWidget* parent)
    : QDialog(parent), settings_(settings), control_(control), geometry_(geometry) {
    setWindowTitle(UiText(IDS_WINDOW_TITLE));
    setWindowIcon(ProgramIcon());
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    setSizeGripEnabled(false);
    observer_ = std::make_unique<DialogObserver>(*this);
    tones_ = new TonePlayer(this);
    BuildControls();
    actionLine_->setText(UiText(IDS_DROP_HINT));
    StatisticsValues idle;
    idle.secondsLeft = 0; // nothing queued, nothing left
    ApplyStatistics(idle);
    setGeometry(geometry_.left, geometry_.top, geometry_.right - geometry_.left,
                geometry_.bottom - geometry_.top);

    std::vector<std::string> paths;
    for (const QString& argument : arguments)
        paths.push_back(argument.toStdString());
    passedOver_ = FillFromArguments(paths, startFolder.toStdString(),
                                    {settings_.workRecursive, settings_.archiveTypes}, queue_);
    if (!queue_.empty() || !passedOver_.empty())
        QTimer::singleShot(0, this, &MainDialog::StartRun);
}

MainDialog::~MainDialog() {
    if (workerThread_.joinable()) {
        // Only reached when the window goes away mid-run (tests); the worker
        // still needs this thread to apply its notifications.
        control_.stopRequested = true;
        control_.endNow = true;
        control_.packerProcess.Resume();
        while (control_.workerRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The run's end, applied meanwhile, may have joined it already.
        if (workerThread_.joinable())
            workerThread_.join();
    }
}

void MainDialog::BuildControls() {
    list_ = new QTreeWidget(this);
    list_->setColumnCount(3);
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setUniformRowHeights(true);
    list_->setIconSize(QSize(ListImageSize, ListImageSize));
    list_->setSortingEnabled(false);
    list_->setAcceptDrops(false);
    auto* header = list_->headerItem();
    for (int column = 0; column < 3; ++column) {
        header->setText(column, UiText(ColumnTitle[column]));
        header->setTextAlignment(column, ColumnAlignment[column]);
        list_->setColumnWidth(column, geometry_.columnWidths[column]);
    }
    auto* headerStyle = new HeaderMarkStyle;
    headerStyle->setParent(list_->header());
    list_->header()->setStyle(headerStyle);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionsClickable(true);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &MainDialog::OnColumnClicked);

    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    progress_->setRange(0, 1);
    progress_->setValue(0);

    pauseButton_ = new QPushButton("P", this);
    pauseButton_->setAutoDefault(false);
    connect(pauseButton_, &QPushButton::clicked, this, &MainDialog::OnPauseClicked);

    // Takes the Enter key, so that Enter never closes the window.
    defaultButton_ = new QPushButton(this);
    defaultButton_->setDefault(true);
    defaultButton_->hide();

    for (QLabel** line : {&actionLine_, &statisticsLine_}) {
        *line = new QLabel(this);
        (*line)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        (*line)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        (*line)->setTextFormat(Qt::PlainText);
    }
}

int MainDialog::TextLineHeight() const {
    // The font's full height, descenders included, inside the sunken frame
    // with a pixel of room above and below.
    const QFontMetrics metrics = actionLine_->fontMetrics();
    return std::max(16, metrics.height() + 2 * actionLine_->frameWidth() + 2);
}

void MainDialog::LayOut() {
    const int width = this->width();
    const int height = this->height();
    const int line = TextLineHeight();
    const int bar = height - ProgressHeight - 2 * line;
    list_->setGeometry(0, 0, width, std::max(0, bar));
    progress_->setGeometry(0, bar, std::max(0, width - ProgressHeight), ProgressHeight);
    pauseButton_->setGeometry(width - ProgressHeight, bar, ProgressHeight, ProgressHeight);
    actionLine_->setGeometry(0, height - 2 * line, width, line);
    statisticsLine_->setGeometry(0, height - line, width, line);
}

void MainDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

void MainDialog::StartRun() {
    if (workerThread_.joinable()) {
        if (control_.workerRunning)
            return;
        workerThread_.join(); // the last run has ended; its thread is on its way out
    }
    const int count = static_cast<int>(queue_.size());
    list_->clear();
    actionLine_->clear();
    progress_->setRange(0, ProgressSteps);
    progress_->setValue(0);
    ShowPassedOver();
    if (count == 0)
        return;
    context_ = {};
    context_.remainingBytes = SumArchiveSizes(queue_);
    control_.stopRequested = false;
    control_.endNow = false;
    control_.workerRunning = true;
    worker_ = std::make_unique<RecompressWorker>(settings_, control_, *observer_);
    closeAfterRun_ = false;
    try {
        workerThread_ = std::thread([this] {
            worker_->Run(queue_, context_);
            QMetaObject::invokeMethod(
                this, [this] { FinishRun(); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread, no run: the window stays usable and says so.
        control_.workerRunning = false;
        actionLine_->setText(UiText(IDS_ERROR));
    }
}

// Paths named that are not processed: a row each, below the rows of the run,
// and the reason of the last in the action line.
void MainDialog::ShowPassedOver() {
    for (const PassedOverPath& passed : passedOver_)
        ApplyRow(list_->topLevelItemCount(), QString::fromStdString(passed.path),
                 QString::fromStdString(Text(PassOverStatusText(passed.reason))),
                 IsFailure(passed.reason) ? "-" : "0");
    if (!passedOver_.empty())
        actionLine_->setText(UiText(PassOverMessageText(passedOver_.back().reason)) + " " +
                             QString::fromStdString(passedOver_.back().path));
}

void MainDialog::FinishRun() {
    if (workerThread_.joinable())
        workerThread_.join();
    paused_ = false; // nothing of this run is left to resume
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        reject(); // the stop question promised to close once the file was done
    }
}

void MainDialog::ApplyAction(const QString& text) {
    // The worker only moves on once the paused program has ended (killed
    // from outside, say): pause mode ends with it.
    if (paused_ && control_.packerProcess.Current().processId != pausedProcess_)
        paused_ = false;
    actionLine_->setText(text);
}

void MainDialog::ApplyRow(int index, const QString& path, const QString& status,
                          const QString& saved) {
    // The status is the program's own word; the window shows it translated.
    auto* item = new QTreeWidgetItem({path, UiText(status), saved});
    item->setIcon(0, ListIcon(RowImage(saved.toStdString())));
    for (int column = 0; column < 3; ++column)
        item->setTextAlignment(column, ColumnAlignment[column]);
    list_->insertTopLevelItem(std::clamp(index, 0, list_->topLevelItemCount()), item);
    list_->scrollToItem(item);
}

void MainDialog::ApplyStatistics(const StatisticsValues& values) {
    statisticsLine_->setText(QString::fromStdString(StatisticsText(values)));
    progress_->setValue(static_cast<int>(DoneShare(values) * ProgressSteps));
}

void MainDialog::ApplyReset() {
    progress_->setValue(0);
}

void MainDialog::PlayTone(int hertz, int milliseconds) {
    tones_->Play(hertz, milliseconds);
}

void MainDialog::OnPauseClicked() {
    if (!paused_) {
        if (!control_.packerProcess.Suspend())
            return; // no external program runs: nothing to pause
        paused_ = true;
        pausedProcess_ = control_.packerProcess.Current().processId;
        pausedStatusText_ = actionLine_->text();
        actionLine_->setText(UiText(IDS_PAUSED));
    } else {
        // A program that went away meanwhile leaves nothing to resume, but
        // pause mode ends all the same.
        control_.packerProcess.Resume();
        paused_ = false;
        actionLine_->setText(pausedStatusText_);
    }
    actionLine_->update();
}

void MainDialog::reject() {
    if (paused_) {
        QMessageBox::warning(this, UiText(IDS_QUIT_CAPTION), UiText(IDS_PAUSE_ON_CLOSE));
        return;
    }
    if (control_.workerRunning) {
        // After a first Yes the question is whether to stop at once.
        const bool stopping = control_.stopRequested;
        if (stopping && control_.endNow)
            return; // already stopping at once
        control_.gate.Close();
        const auto answer =
            QMessageBox::question(this, UiText(IDS_QUIT_CAPTION),
                                  UiText(stopping ? IDS_STOP_NOW_QUESTION : IDS_STOP_QUESTION),
                                  QMessageBox::Yes | QMessageBox::No);
        control_.gate.Open();
        if (answer == QMessageBox::Yes) {
            // The run may have ended while the question was open (during the
            // end tones, say): then close now, leaving no flag for the next.
            if (workerThread_.joinable() || control_.workerRunning) {
                control_.stopRequested = true;
                if (stopping)
                    control_.endNow = true;
                closeAfterRun_ = true;
                actionLine_->setText(UiText(stopping ? IDS_STOPPING_NOW : IDS_STOPPING));
            } else {
                reject();
            }
        }
        return;
    }
    const QRect normal = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
    for (int column = 0; column < 3; ++column)
        geometry_.columnWidths[column] = list_->columnWidth(column);
    geometry_.left = normal.left();
    geometry_.top = normal.top();
    geometry_.right = normal.left() + normal.width();
    geometry_.bottom = normal.top() + normal.height();
    QDialog::reject();
}

void MainDialog::SetHeaderMark(int column, bool marked) {
    auto* header = list_->headerItem();
    header->setIcon(column, marked ? ListIcon(sortDirection_ > 0 ? ImageUp : ImageDown) : QIcon());
    header->setTextAlignment(column, ColumnAlignment[column]);
}

void MainDialog::OnColumnClicked(int column) {
    const int count = list_->topLevelItemCount();
    if (control_.workerRunning || count == 0)
        return;
    sortDirection_ = column == sortColumn_ ? -sortDirection_ : 1;
    std::vector<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<std::size_t>(count));
    while (list_->topLevelItemCount() > 0)
        rows.push_back(list_->takeTopLevelItem(0));
    std::vector<std::string> keys;
    for (QTreeWidgetItem* row : rows)
        keys.push_back(row->text(column).toStdString());
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const int direction = sortDirection_;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return CompareRowTexts(keys[a], keys[b], column) * direction < 0;
    });
    for (std::size_t i : order)
        list_->addTopLevelItem(rows[i]);
    if (sortColumn_ != -1 && sortColumn_ != column)
        SetHeaderMark(sortColumn_, false);
    SetHeaderMark(column, true);
    sortColumn_ = column;
}

void MainDialog::DropPaths(const QStringList& paths) {
    if (control_.workerRunning)
        return;
    if (sortColumn_ != -1) {
        SetHeaderMark(sortColumn_, false);
        sortColumn_ = -1;
    }
    std::vector<std::string> items;
    for (const QString& path : paths)
        items.push_back(path.toStdString());
    passedOver_ = FillFromDrop(items, {settings_.workRecursive, settings_.archiveTypes}, queue_);
    StartRun();
}

void MainDialog::AcceptDrag(QDropEvent* event) {
    if (control_.workerRunning)
        event->ignore();
    else
        AcceptAsCopyOrLink(event);
}

void MainDialog::dragEnterEvent(QDragEnterEvent* event) {
    AcceptDrag(event);
}

void MainDialog::dragMoveEvent(QDragMoveEvent* event) {
    AcceptDrag(event);
}

void MainDialog::dropEvent(QDropEvent* event) {
    if (control_.workerRunning) {
        event->ignore();
        return;
    }
    if (!AcceptAsCopyOrLink(event))
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    DropPaths(paths);
}

} // namespace tarvex
