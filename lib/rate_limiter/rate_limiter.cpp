#include "rate_limiter/rate_limiter.h"

#include <chrono>
#include <utility>

namespace ratelimit {

uint64_t SteadyNowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

RateLimiter::RateLimiter(uint64_t interval_ms, Clock now_ms) : interval_ms_(interval_ms), now_ms_(std::move(now_ms)) {}

std::optional<uint64_t> RateLimiter::Admit(int key) {
    const uint64_t now = now_ms_();
    std::lock_guard<std::mutex> lock(mutex_);
    auto [found, first] = windows_.try_emplace(key);
    Window& window = found->second;
    if (!first && now - window.opened_ms < interval_ms_) {
        ++window.held;
        return std::nullopt;
    }
    const uint64_t held = window.held;
    window = Window{now, 0};
    return held;
}

std::string HeldBackNote(uint64_t held) {
    if (held == 0) return {};
    return " (and " + std::to_string(held) + " more like it not logged)";
}

}  // namespace ratelimit
