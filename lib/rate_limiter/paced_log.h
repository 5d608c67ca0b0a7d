// Paces warnings per reason as a kernel's rate limit does: a burst of lines in each window, the rest held
// back and counted, and the count handed to the flush function as soon as the window ends, whether or not
// another line of that reason comes. A flood thus leaves at most burst + 1 lines per reason per window.
//
// Threads: Admit from any thread. On the steady clock, flush runs on a timer thread of this log, which
// exists only while some count waits for its window to end; under a caller's clock it runs on whoever
// calls FlushEnded. The destructor flushes what is still held, on the destroying thread. flush is never
// called under a lock of this class.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "rate_limiter/rate_limiter.h"

namespace ratelimit {

class PacedLog {
public:
    using Flush = std::function<void(int key, uint64_t held)>;
    struct Pace {
        uint64_t window_ms = 1000;
        uint32_t burst = 5;
    };

    // On the steady clock, flushed by its own timer thread.
    PacedLog(Pace pace, Flush flush);
    // On the caller's clock, which calls FlushEnded after moving it (tests, a client's own loop).
    PacedLog(Pace pace, Flush flush, Clock now_ms);
    ~PacedLog();
    PacedLog(const PacedLog&) = delete;
    PacedLog& operator=(const PacedLog&) = delete;

    // As RateLimiter::Admit: the count held back and not yet flushed when the line may go out, else nullopt.
    std::optional<uint64_t> Admit(int key);
    // Flushes the counts of the windows that have ended by the clock.
    void FlushEnded();

private:
    enum class TimerState { kNone, kIdle, kRunning, kStopping };  // kNone: flushed by the caller

    void ArmTimer();
    void TimerLoop();

    RateLimiter limiter_;
    const Flush flush_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    TimerState state_;
    uint64_t armed_end_ms_ = 0;  // the window end the timer waits for
    std::thread timer_;
};

}  // namespace ratelimit
