// Lets at most one event per key through in each interval and counts the ones it holds back, so a flood
// of equal events leaves a bounded trail (a log line per second per reason, say) that still says how many
// there were.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ratelimit {

// Monotonic milliseconds.
using Clock = std::function<uint64_t()>;

// The steady clock of the process.
uint64_t SteadyNowMs();

class RateLimiter {
public:
    explicit RateLimiter(uint64_t interval_ms = 1000, Clock now_ms = SteadyNowMs);
    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    // The number of events of key held back since the last one let through, when this one may go
    // through now; nullopt when it is held back (and counted). Safe from any thread.
    std::optional<uint64_t> Admit(int key);

private:
    struct Window {
        uint64_t opened_ms = 0;
        uint64_t held = 0;
    };

    const uint64_t interval_ms_;
    const Clock now_ms_;
    std::mutex mutex_;
    std::map<int, Window> windows_;  // keys are a caller's fixed set of reasons
};

// " (and N more like it not logged)" for N above 0, else empty: the tail of the line that Admit let through.
std::string HeldBackNote(uint64_t held);

}  // namespace ratelimit
