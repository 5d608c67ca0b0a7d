/*
 * Wraps a RateLimiter and flushes held-back counts when their windows end. On the steady clock, a
 * held-back line starts a timer thread. The thread sleeps until the earliest end, flushes outside
 * the mutex, and goes idle and exits once nothing is held. Under a caller's clock, no thread ever
 * starts.
 */
#include "rate_limiter/paced_log.h"

#include <chrono>
#include <limits>
#include <utility>

namespace ratelimit {

PacedLog::PacedLog(Pace pace, Flush flush)
    : limiter_(pace.window_ms, SteadyNowMs, pace.burst), flush_(std::move(flush)), state_(TimerState::kIdle) {}

PacedLog::PacedLog(Pace pace, Flush flush, Clock now_ms)
    : limiter_(pace.window_ms, std::move(now_ms), pace.burst), flush_(std::move(flush)), state_(TimerState::kNone) {}

PacedLog::~PacedLog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // kStopping ends the timer's loop at its next check. The held counts of unfinished windows
        // are flushed after the join, on this thread.
        if (state_ != TimerState::kNone) state_ = TimerState::kStopping;
    }
    wake_.notify_all();
    if (timer_.joinable()) timer_.join();
    for (const auto& [key, held] : limiter_.TakeHeld(std::numeric_limits<uint64_t>::max())) flush_(key, held);
}

std::optional<uint64_t> PacedLog::Admit(int key) {
    std::optional<uint64_t> held = limiter_.Admit(key);
    if (!held) ArmTimer();
    return held;
}

void PacedLog::FlushEnded() {
    for (const auto& [key, held] : limiter_.TakeHeld(limiter_.NowMs())) flush_(key, held);
}

void PacedLog::ArmTimer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == TimerState::kRunning) {
        // A window that opened before the one the timer waits for may have just begun to hold back.
        std::optional<uint64_t> end = limiter_.NextEndMs();
        if (end && *end < armed_end_ms_) wake_.notify_one();
        return;
    }
    if (state_ != TimerState::kIdle) return;
    if (timer_.joinable()) timer_.join();  // it has left its loop already
    state_ = TimerState::kRunning;
    timer_ = std::thread(&PacedLog::TimerLoop, this);
}

void PacedLog::TimerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (state_ == TimerState::kRunning) {
        std::optional<uint64_t> end = limiter_.NextEndMs();
        if (!end) {
            state_ = TimerState::kIdle;
            return;
        }
        const uint64_t now = limiter_.NowMs();
        if (*end > now) {
            armed_end_ms_ = *end;
            wake_.wait_for(lock, std::chrono::milliseconds(*end - now));
            continue;
        }
        // Unlocked so that a flush_ which logs through this same log can reach ArmTimer without
        // deadlock.
        lock.unlock();
        FlushEnded();
        lock.lock();
    }
}

}  // namespace ratelimit
