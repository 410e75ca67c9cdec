// The one window: the archive list, the progress bar with the pause button,
// the action line and the statistics line. It takes archives from the command
// line and from drops, runs the worker and follows it.
#pragma once

#include "config/app_settings.h"
#include "intake/job_queue.h"
#include "ui/window_geometry.h"
#include "worker/recompress_worker.h"
#include "worker/run_control.h"

#include <QDialog>
#include <QStringList>
#include <memory>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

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
    bool Paused() const { return paused_; }
    int SortColumn() const { return sortColumn_; }
    int SortDirection() const { return sortDirection_; }

    // What a drop of these local paths does.
    void DropPaths(const QStringList& paths);

  public slots:
    void StartRun();
    void OnPauseClicked();
    void OnColumnClicked(int column);
    // Every close request: Escape, the close box, the window manager.
    void reject() override;

    // The worker's notifications, applied on this window's thread.
    void ApplyAction(const QString& text);
    void ApplyRow(int index, const QString& path, const QString& status, const QString& saved);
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

    const AppSettings& settings_;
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

    int sortColumn_ = -1;
    int sortDirection_ = 1;
    bool paused_ = false;
    pid_t pausedProcess_ = 0; // the program paused, to see that it ended
    QString pausedStatusText_;
    bool closeAfterRun_ = false;
};

} // namespace tarvex
