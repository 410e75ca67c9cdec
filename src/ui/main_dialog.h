// The one window: the archive list, the progress bar with the pause button,
// the action line with the add button and the statistics line. It takes
// archives from the command line, from drops and from the add button, runs
// the worker and follows it.
#pragma once

#include "config/app_settings.h"
#include "intake/job_queue.h"
#include "ui/window_geometry.h"
#include "worker/recompress_worker.h"
#include "worker/run_control.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QAction;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvex {

class DialogObserver;
class TonePlayer;

class MainDialog : public QDialog {
    Q_OBJECT
  public:
    MainDialog(const AppSettings& settings, RunControl& control, WindowGeometry& geometry,
               const QStringList& arguments, const QString& startFolder, QWidget* parent = nullptr);
    ~MainDialog() override;

    QTreeWidget* List() const { return list_; }
    QProgressBar* Progress() const { return progress_; }
    QLabel* ActionLine() const { return actionLine_; }
    QLabel* StatisticsLine() const { return statisticsLine_; }
    QPushButton* PauseButton() const { return pauseButton_; }
    QPushButton* AddButton() const { return addButton_; }
    QAction* AddArchivesAction() const { return addArchives_; }
    QAction* AddFolderAction() const { return addFolder_; }
    QCheckBox* DeepBox() const { return deepBox_; }
    QCheckBox* ReduceBox() const { return reduceBox_; }
    bool Paused() const { return paused_; }
    int SortColumn() const { return sortColumn_; }
    int SortDirection() const { return sortDirection_; }

    // What a drop of these local paths does.
    void DropPaths(const QStringList& paths);
    // What the add button does with the paths chosen: each is taken as one
    // named on the command line, so that one not processed gets a row
    // saying why.
    void AddPaths(const QStringList& paths);

    // Asks the user for archives (folder false) or a folder; empty when
    // nothing was chosen. The file dialog unless replaced (tests).
    using PathChooser = std::function<QStringList(QWidget* parent, bool folder)>;
    void SetPathChooser(PathChooser chooser) { choosePaths_ = std::move(chooser); }

  public slots:
    void StartRun();
    void OnPauseClicked();
    void OnAddArchives();
    void OnAddFolder();
    void OnColumnClicked(int column);
    // Every close request: Escape, the close box, the window manager.
    void reject() override;

    // The worker's notifications, applied on this window's thread.
    void ApplyAction(const QString& text);
    void ApplyRow(int index, const QString& path, const QString& status, const QString& saved);
    // The reason a row's archive failed, under the row and as its tooltip.
    void ApplyReason(int index, const QString& reason);
    void ApplyStatistics(const tarvex::StatisticsValues& values);
    void ApplyReset();
    void PlayTone(int hertz, int milliseconds);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void BuildControls();
    void LayOut();
    int TextLineHeight() const;
    void AcceptDrag(QDropEvent* event);
    void SetHeaderMark(int column, bool marked);
    void FinishRun();
    void ShowPassedOver();
    void ClearSortMark();
    void ChooseAndAdd(bool folder);
    QTreeWidgetItem* InsertRow(int index, const QString& path, const QString& status,
                               const QString& saved);
    void AddReason(QTreeWidgetItem* row, const QString& reason);
    void SetPaused(bool paused);
    // The close question of a run: nothing when the run goes on, else
    // whether to stop at once (true) or after the current step (false).
    std::optional<bool> AskHowToStop();
    void ShowPauseState();
    void UpdateAddEnabled();
    QTreeWidgetItem* RowOfIndex(int index) const;

    const AppSettings& settings_;
    // The settings of the run under way: the settings with the window's
    // choices (the deep box) applied; the worker reads them while it runs.
    AppSettings runSettings_;
    RunControl& control_;
    WindowGeometry& geometry_;
    JobQueue queue_;
    PassedOver passedOver_; // named paths not processed, shown with the run
    WorkerContext context_;
    std::unique_ptr<DialogObserver> observer_;
    std::unique_ptr<RecompressWorker> worker_;
    std::thread workerThread_;
    TonePlayer* tones_ = nullptr;

    QTreeWidget* list_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* actionLine_ = nullptr;
    QLabel* statisticsLine_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* defaultButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QAction* addArchives_ = nullptr;
    QAction* addFolder_ = nullptr;
    QCheckBox* deepBox_ = nullptr;
    QCheckBox* reduceBox_ = nullptr;
    PathChooser choosePaths_;

    int sortColumn_ = -1;
    int sortDirection_ = 1;
    bool paused_ = false;
    QString pausedStatusText_; // the action line to show again on resuming
    bool closeAfterRun_ = false;
};

} // namespace tarvex
