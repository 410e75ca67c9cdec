// The state a front end shares with the running worker: the run flags, the
// gate that holds the worker while a question is on the screen, the pause
// of the built-in work, and the record of the external program now running.
#pragma once

#include "foundation/pause_switch.h"
#include "foundation/process_runner.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarvex {

// Closed, the gate holds the worker at its next checkpoint or notification
// until it is opened again.
class WorkerGate {
  public:
    void Close();
    void Open();
    // Waits while the gate is closed.
    void Pass();

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool closed_ = false;
};

struct RunControl {
    std::atomic<bool> workerRunning{false};
    // The run stops after the current step.
    std::atomic<bool> stopRequested{false};
    // The run stops at once: the running packer is ended, the engines stop at
    // their next look. Set together with stopRequested.
    std::atomic<bool> endNow{false};
    WorkerGate gate;
    // While on, the built-in candidates wait between their pieces of work
    // and the worker at its checkpoints; packer programs are paused through
    // packerProcess. Time limits leave paused time out.
    PauseSwitch pause;
    PackerProcessSlot packerProcess;
    // The bytes of the archive's content that its stages and candidates
    // have worked through so far, summed over them; the worker empties it
    // for each archive and reads from it how far the archive is.
    std::atomic<std::uint64_t> entryBytesDone{0};
    // A packer program at work says nothing of how far it is: the steady
    // clock's milliseconds at its start (0 while none runs) and the time
    // the candidate before it took, against which its progress is counted.
    std::atomic<std::int64_t> programStartMs{0};
    std::atomic<std::int64_t> programPaceMs{0};

    // Sets stopRequested (and endNow with `atOnce`) and wakes work waiting
    // in a pause to see it.
    void RequestStop(bool atOnce);
};

} // namespace tarvex
