// The state a front end shares with the running worker: the run flags, the
// gate that holds the worker while a question is on the screen, and the
// record of the external program now running.
#pragma once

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
    PackerProcessSlot packerProcess;
    // The bytes of the archive's content that its stages and candidates
    // have worked through so far, summed over them; the worker empties it
    // for each archive and reads from it how far the archive is.
    std::atomic<std::uint64_t> entryBytesDone{0};
};

} // namespace tarvex
