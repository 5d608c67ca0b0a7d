// Lets one worker sleep until another thread has work for it or a timed duty comes due, instead of
// polling. A notice given while the worker is busy is kept, so the worker never sleeps through it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class WakeSignal {
public:
    WakeSignal() = default;
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Any thread; never blocks beyond the short lock.
    void Notify() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = true;
        }
        woken_.notify_one();
    }

    // The one worker: returns at once when a notice is pending, else once notified or after the time-out.
    // The pending notice is consumed either way.
    void WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        woken_.wait_for(lock, timeout, [this] { return pending_; });
        pending_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool pending_ = false;
};
