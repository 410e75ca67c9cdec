// Several archives at once: one worker per slot, each with its own scratch
// folder under the work folder, all taking the next archive from
// one queue, their built-in packers sharing one pool of threads.
#pragma once

#include "cli/terminal_observer.h"
#include "config/app_settings.h"
#include "intake/job_queue.h"
#include "worker/recompress_worker.h"

#include <deque>

namespace tarvex {

// Runs the whole queue with one worker per control in `controls` (each
// slot's own run flags) and `poolThreads` threads in all (0: no shared
// pool); text rows reach `observer` in queue order, JSON objects as each
// archive ends, each slot's action its own line. Gives the statistics
// summed over the slots. tarvex-cli runs every queue through it, of one
// slot too.
RunStatistics RunInSlots(const AppSettings& settings, const JobQueue& queue,
                         std::deque<RunControl>& controls, unsigned poolThreads, bool dryRun,
                         TerminalObserver& observer);

} // namespace tarvex
