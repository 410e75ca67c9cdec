#include "foundation/periodic_call.h"

#include "foundation/thread_budget.h"

#include <system_error>

namespace tarvex {

PeriodicCall::PeriodicCall(std::chrono::milliseconds interval, std::function<void()> call)
    : interval_(interval), call_(std::move(call)) {
    try {
        // Named from within, as soon as it runs: it starts with the name of
        // the thread that made it.
        thread_ = std::jthread([this](std::stop_token stop) {
            NameThisThread("tarvex-ticker");
            Loop(stop);
        });
    } catch (const std::system_error&) {
    }
}

PeriodicCall::~PeriodicCall() {
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
}

void PeriodicCall::Loop(std::stop_token stop) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Woken early only by the stop.
            wake_.wait_for(lock, stop, interval_, [] { return false; });
        }
        if (stop.stop_requested())
            return;
        call_();
    }
}

} // namespace tarvex
