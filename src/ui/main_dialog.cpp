#include "ui/main_dialog.h"

#include "ui/dialog_observer.h"
#include "ui/header_mark_style.h"
#include "ui/list_images.h"
#include "ui/row_sorting.h"
#include "ui/tone_player.h"
#include "ui/ui_text.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <optional>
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

// The caption of a file dialog: the menu entry's text without its dots.
QString DialogCaption(int textId) {
    QString caption = UiText(textId);
    while (caption.endsWith('.'))
        caption.chop(1);
    return caption;
}

// The standard file dialogs: archives of the types taken (or any file, to
// be told why it is not taken), or one folder.
QStringList ChooseWithFileDialog(QWidget* parent, bool folder, const ArchiveTypes& types) {
    if (folder) {
        const QString chosen =
            QFileDialog::getExistingDirectory(parent, DialogCaption(IDS_ADD_FOLDER));
        return chosen.isEmpty() ? QStringList{} : QStringList{chosen};
    }
    QStringList patterns;
    for (const std::string& type : types) {
        const QString ending = QString::fromStdString(type);
        patterns << "*" + ending << "*" + ending.toUpper();
    }
    const QString filter = UiText(IDS_ARCHIVE_FILTER).replace("%s", patterns.join(' ')) + ";;" +
                           UiText(IDS_ALL_FILES_FILTER);
    return QFileDialog::getOpenFileNames(parent, DialogCaption(IDS_ADD_ARCHIVES), QString(),
                                         filter);
}

std::vector<std::string> LocalPaths(const QStringList& paths) {
    std::vector<std::string> items;
    for (const QString& path : paths)
        items.push_back(path.toStdString());
    return items;
}

// The row's number in the run, kept with the row; -1 for rows of paths
// passed over.
constexpr int RowIndexRole = Qt::UserRole;

// Shows a row's reason line under it (after the row was moved, too).
void ShowReasonLine(QTreeWidgetItem* row) {
    if (row->childCount() == 0)
        return;
    row->child(0)->setFirstColumnSpanned(true);
    row->setExpanded(true);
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
    choosePaths_ = [types = settings_.archiveTypes](QWidget* owner, bool folder) {
        return ChooseWithFileDialog(owner, folder, types);
    };
    BuildControls();
    actionLine_->setText(UiText(IDS_DROP_HINT));
    // Which build this is, where the title bar has no room for it.
    setToolTip(UiText(IDS_WINDOW_TITLE) + " - " + UiText(IDS_VERSION) + TARVEX_VERSION);
    StatisticsValues idle;
    idle.secondsLeft = 0; // nothing queued, nothing left
    ApplyStatistics(idle);
    setGeometry(geometry_.left, geometry_.top, geometry_.right - geometry_.left,
                geometry_.bottom - geometry_.top);

    passedOver_ = FillFromArguments(LocalPaths(arguments), startFolder.toStdString(),
                                    {settings_.workRecursive, settings_.archiveTypes}, queue_);
    if (!queue_.empty() || !passedOver_.empty())
        QTimer::singleShot(0, this, &MainDialog::StartRun);
}

MainDialog::~MainDialog() {
    if (workerThread_.joinable()) {
        // Only reached when the window goes away mid-run (tests); the worker
        // still needs this thread to apply its notifications.
        control_.RequestStop(true);
        control_.pause.Resume();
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
    // A long path keeps its start and its file name; the tooltip has it whole.
    list_->setTextElideMode(Qt::ElideMiddle);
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
    // The path takes what the status and the bytes leave of the width.
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionsClickable(true);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &MainDialog::OnColumnClicked);

    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    progress_->setRange(0, 1);
    progress_->setValue(0);

    pauseButton_ = new QPushButton("P", this);
    pauseButton_->setAutoDefault(false);
    pauseButton_->setCheckable(true); // held down while paused
    pauseButton_->setToolTip(UiText(IDS_PAUSE_TOOLTIP));
    connect(pauseButton_, &QPushButton::clicked, this, &MainDialog::OnPauseClicked);

    addButton_ = new QPushButton(UiText(IDS_ADD_BUTTON), this);
    addButton_->setAutoDefault(false);
    addButton_->setToolTip(UiText(IDS_ADD_TOOLTIP));
    auto* addMenu = new QMenu(addButton_);
    addArchives_ = addMenu->addAction(UiText(IDS_ADD_ARCHIVES), this, &MainDialog::OnAddArchives);
    addArchives_->setShortcut(QKeySequence::Open);
    addFolder_ = addMenu->addAction(UiText(IDS_ADD_FOLDER), this, &MainDialog::OnAddFolder);
    addFolder_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    addButton_->setMenu(addMenu);
    // The window holds them too, so that the shortcuts work with the menu closed.
    addAction(addArchives_);
    addAction(addFolder_);

    // The deep mode for the runs this window starts; the settings' DEEP
    // decides how it starts.
    deepBox_ = new QCheckBox(UiText(IDS_DEEP_CHECK_BOX), this);
    deepBox_->setChecked(settings_.deep);
    deepBox_->setToolTip(UiText(IDS_DEEP_TOOLTIP));
    reduceBox_ = new QCheckBox(UiText(IDS_REDUCE_CHECK_BOX), this);
    reduceBox_->setChecked(settings_.pngReduce);
    reduceBox_->setToolTip(UiText(IDS_REDUCE_TOOLTIP));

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
    const int add = std::min(addButton_->sizeHint().width(), width / 2);
    const int deep = std::min(deepBox_->sizeHint().width(), (width - add) / 3);
    const int reduce = std::min(reduceBox_->sizeHint().width(), (width - add) / 3);
    actionLine_->setGeometry(0, height - 2 * line, width - add - deep - reduce, line);
    reduceBox_->setGeometry(width - add - deep - reduce, height - 2 * line, reduce, line);
    deepBox_->setGeometry(width - add - deep, height - 2 * line, deep, line);
    addButton_->setGeometry(width - add, height - 2 * line, add, line);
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
    control_.stopRequested = false;
    control_.endNow = false;
    control_.pause.Resume();
    control_.workerRunning = true;
    UpdateAddEnabled();
    runSettings_ = settings_;
    runSettings_.deep = deepBox_->isChecked();
    runSettings_.pngReduce = reduceBox_->isChecked();
    worker_ = std::make_unique<RecompressWorker>(runSettings_, control_, *observer_);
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
        UpdateAddEnabled();
        actionLine_->setText(UiText(IDS_ERROR));
    }
}

void MainDialog::UpdateAddEnabled() {
    const bool idle = !control_.workerRunning;
    addButton_->setEnabled(idle);
    addArchives_->setEnabled(idle);
    addFolder_->setEnabled(idle);
    deepBox_->setEnabled(idle); // a run keeps the mode it started with
    reduceBox_->setEnabled(idle);
}

// Paths named that are not processed: a row each, below the rows of the run,
// with its reason (a line under the row for a failure, the tooltip for
// all), and the reason of the last in the action line.
void MainDialog::ShowPassedOver() {
    for (const PassedOverPath& passed : passedOver_) {
        const bool failure = IsFailure(passed.reason);
        QTreeWidgetItem* row = InsertRow(
            list_->topLevelItemCount(), QString::fromStdString(passed.path),
            QString::fromStdString(Text(PassOverStatusText(passed.reason))), failure ? "-" : "0");
        row->setData(0, RowIndexRole, -1);
        const QString reason = UiText(PassOverMessageText(passed.reason));
        if (failure) {
            AddReason(row, reason);
        } else {
            row->setToolTip(1, reason);
            row->setToolTip(2, reason);
        }
    }
    if (!passedOver_.empty())
        actionLine_->setText(UiText(PassOverMessageText(passedOver_.back().reason)) + " " +
                             QString::fromStdString(passedOver_.back().path));
}

void MainDialog::FinishRun() {
    if (workerThread_.joinable())
        workerThread_.join();
    SetPaused(false); // nothing of this run is left to resume
    UpdateAddEnabled();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        reject(); // the stop question promised to close once the file was done
    }
}

void MainDialog::ApplyAction(const QString& text) {
    // The worker may reach its next step before it waits: paused, the line
    // keeps saying so, with the step it holds before.
    if (paused_) {
        pausedStatusText_ = text;
        ShowPauseState();
        return;
    }
    actionLine_->setText(text);
}

void MainDialog::ApplyRow(int index, const QString& path, const QString& status,
                          const QString& saved) {
    InsertRow(index, path, status, saved);
}

QTreeWidgetItem* MainDialog::InsertRow(int index, const QString& path, const QString& status,
                                       const QString& saved) {
    // The status is the program's own word; the window shows it translated.
    auto* item = new QTreeWidgetItem({path, UiText(status), saved});
    item->setIcon(0, ListIcon(RowImage(saved.toStdString())));
    for (int column = 0; column < 3; ++column)
        item->setTextAlignment(column, ColumnAlignment[column]);
    item->setToolTip(0, path);
    item->setData(0, RowIndexRole, index);
    list_->insertTopLevelItem(std::clamp(index, 0, list_->topLevelItemCount()), item);
    list_->scrollToItem(item);
    return item;
}

QTreeWidgetItem* MainDialog::RowOfIndex(int index) const {
    for (int i = list_->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        if (row->data(0, RowIndexRole).toInt() == index)
            return row;
    }
    return nullptr;
}

void MainDialog::ApplyReason(int index, const QString& reason) {
    if (QTreeWidgetItem* row = RowOfIndex(index); row && row->childCount() == 0)
        AddReason(row, reason);
}

void MainDialog::AddReason(QTreeWidgetItem* row, const QString& reason) {
    auto* line = new QTreeWidgetItem(row, {reason});
    line->setFlags(Qt::ItemIsEnabled); // part of its row, not a row to select
    line->setToolTip(0, reason);
    line->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    row->setToolTip(0, row->text(0) + "\n" + reason);
    row->setToolTip(1, reason);
    row->setToolTip(2, reason);
    ShowReasonLine(row);
    list_->scrollToItem(line);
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
    // Nothing runs: nothing to pause. Otherwise the built-in work halts at
    // its next look and a packer program at once.
    SetPaused(!paused_ && control_.workerRunning);
}

void MainDialog::SetPaused(bool paused) {
    if (paused != paused_) {
        paused_ = paused;
        if (paused) {
            control_.pause.Pause();
            control_.packerProcess.Suspend(); // false when no program runs
            pausedStatusText_ = actionLine_->text();
        } else {
            control_.pause.Resume();
            // A program that went away meanwhile leaves nothing to resume.
            control_.packerProcess.Resume();
            actionLine_->setText(pausedStatusText_);
        }
    }
    ShowPauseState();
}

void MainDialog::ShowPauseState() {
    pauseButton_->setChecked(paused_);
    // Held down it hardly shows at this size: paused, it shows what a click does.
    pauseButton_->setText(paused_ ? QStringLiteral("\u25B6") : QStringLiteral("P"));
    pauseButton_->setToolTip(UiText(paused_ ? IDS_RESUME_TOOLTIP : IDS_PAUSE_TOOLTIP));
    if (paused_)
        actionLine_->setText(UiText(IDS_PAUSED) + " " + pausedStatusText_);
}

std::optional<bool> MainDialog::AskHowToStop() {
    // The worker is held while a question is on the screen.
    control_.gate.Close();
    std::optional<bool> stop;
    if (paused_) {
        QMessageBox box(QMessageBox::Question, UiText(IDS_QUIT_CAPTION),
                        UiText(IDS_PAUSED_CLOSE_QUESTION), QMessageBox::Cancel, this);
        QPushButton* resume = box.addButton(UiText(IDS_RESUME_BUTTON), QMessageBox::AcceptRole);
        QPushButton* stopButton =
            box.addButton(UiText(IDS_STOP_BUTTON), QMessageBox::DestructiveRole);
        box.setDefaultButton(resume);
        box.exec();
        // Cancel leaves the run paused; either button ends the pause.
        if (box.clickedButton() == resume || box.clickedButton() == stopButton)
            SetPaused(false);
        // Stop is the stop after the current step, or, asked for once
        // already, the stop at once.
        if (box.clickedButton() == stopButton)
            stop = control_.stopRequested.load();
    } else if (!(control_.stopRequested && control_.endNow)) {
        // (Else it is stopping at once already: nothing to ask.)
        // After a first Yes the question is whether to stop at once.
        const bool stopping = control_.stopRequested;
        const auto answer =
            QMessageBox::question(this, UiText(IDS_QUIT_CAPTION),
                                  UiText(stopping ? IDS_STOP_NOW_QUESTION : IDS_CLOSE_QUESTION),
                                  QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            stop = stopping;
    }
    control_.gate.Open();
    return stop;
}

void MainDialog::reject() {
    if (paused_ || control_.workerRunning) {
        const std::optional<bool> stop = AskHowToStop();
        if (!stop)
            return;
        // The run may have ended while the question was open (during the
        // end tones, say): then close now, leaving no flag for the next.
        if (workerThread_.joinable() || control_.workerRunning) {
            control_.RequestStop(*stop);
            closeAfterRun_ = true;
            actionLine_->setText(UiText(*stop ? IDS_STOPPING_NOW : IDS_STOPPING));
        } else {
            reject();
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
    for (std::size_t i : order) {
        list_->addTopLevelItem(rows[i]);
        ShowReasonLine(rows[i]);
    }
    if (sortColumn_ != -1 && sortColumn_ != column)
        SetHeaderMark(sortColumn_, false);
    SetHeaderMark(column, true);
    sortColumn_ = column;
}

void MainDialog::ClearSortMark() {
    if (sortColumn_ != -1) {
        SetHeaderMark(sortColumn_, false);
        sortColumn_ = -1;
    }
}

void MainDialog::DropPaths(const QStringList& paths) {
    if (control_.workerRunning)
        return;
    ClearSortMark();
    passedOver_ =
        FillFromDrop(LocalPaths(paths), {settings_.workRecursive, settings_.archiveTypes}, queue_);
    StartRun();
}

void MainDialog::AddPaths(const QStringList& paths) {
    if (control_.workerRunning)
        return;
    ClearSortMark();
    passedOver_ = FillFromArguments(LocalPaths(paths), "/",
                                    {settings_.workRecursive, settings_.archiveTypes}, queue_);
    StartRun();
}

void MainDialog::ChooseAndAdd(bool folder) {
    if (control_.workerRunning)
        return;
    const QStringList chosen = choosePaths_(this, folder);
    if (!chosen.isEmpty())
        AddPaths(chosen);
}

void MainDialog::OnAddArchives() {
    ChooseAndAdd(false);
}

void MainDialog::OnAddFolder() {
    ChooseAndAdd(true);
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
