/*
 * Keeps one window per key under a mutex. The first event opens a window, burst - 1 more pass, and
 * later ones are counted as held. The first event after the end opens a new window and returns the
 * held count, unless TakeHeld took it first.
 */
#include "rate_limiter/rate_limiter.h"

#include <chrono>
#include <utility>

namespace ratelimit {

uint64_t SteadyNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

RateLimiter::RateLimiter(uint64_t interval_ms, Clock now_ms, uint32_t burst)
    : interval_ms_(interval_ms), burst_(burst == 0 ? 1 : burst), now_ms_(std::move(now_ms)) {}

std::optional<uint64_t> RateLimiter::Admit(int key) {
    const uint64_t now = now_ms_();
    std::lock_guard<std::mutex> lock(mutex_);
    auto [found, first] = windows_.try_emplace(key);
    Window& window = found->second;
    // Take a burst of 5 and 1000 ms. Events at 0 to 40 ms pass and one at 50 is held; an event at
    // 1000 reopens the window and returns 1.
    if (!first && now - window.opened_ms < interval_ms_) {
        if (window.passed < burst_) {
            ++window.passed;
            return 0;
        }
        ++window.held;
        return std::nullopt;
    }
    const uint64_t held = window.held;
    window = Window{now, 1, 0};
    return held;
}

std::vector<std::pair<int, uint64_t>> RateLimiter::TakeHeld(uint64_t up_to_ms) {
    std::vector<std::pair<int, uint64_t>> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, window] : windows_) {
        // Only held is reset, so the window and its passed count remain.
        if (window.held == 0 || window.opened_ms + interval_ms_ > up_to_ms) continue;
        taken.emplace_back(key, window.held);
        window.held = 0;
    }
    return taken;
}

std::optional<uint64_t> RateLimiter::NextEndMs() {
    std::optional<uint64_t> next;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, window] : windows_) {
        if (window.held == 0) continue;
        const uint64_t end = window.opened_ms + interval_ms_;
        if (!next || end < *next) next = end;
    }
    return next;
}

std::string HeldBackNote(uint64_t held) {
    if (held == 0) return {};
    return " (and " + std::to_string(held) + " more like it not logged)";
}

}  // namespace ratelimit
