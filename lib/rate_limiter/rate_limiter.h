// Lets a burst of events per key through in each window and counts the ones it holds back, so a flood of
// equal events leaves a bounded trail (a few log lines per second per reason, say) that still says how
// many there were. The held-back counts are taken either by the next event let through or, once the
// window has ended, by TakeHeld.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ratelimit {

// Monotonic milliseconds.
using Clock = std::function<uint64_t()>;

// The steady clock of the process.
uint64_t SteadyNowMs();

class RateLimiter {
public:
    // At most burst events per key go through in a window of interval_ms that opens with the first of them.
    explicit RateLimiter(uint64_t interval_ms = 1000, Clock now_ms = SteadyNowMs, uint32_t burst = 1);
    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    // The number of events of key held back and not yet taken, when this one may go through now; nullopt
    // when it is held back (and counted). Safe from any thread.
    std::optional<uint64_t> Admit(int key);

    // Takes the counts of the windows that end at or before up_to_ms and held something back: (key, count).
    std::vector<std::pair<int, uint64_t>> TakeHeld(uint64_t up_to_ms);
    // When the first window that holds something back ends; nullopt when none does.
    std::optional<uint64_t> NextEndMs();

    uint64_t NowMs() const { return now_ms_(); }

private:
    struct Window {
        uint64_t opened_ms = 0;
        uint32_t passed = 0;
        uint64_t held = 0;
    };

    const uint64_t interval_ms_;
    const uint32_t burst_;
    const Clock now_ms_;
    std::mutex mutex_;
    std::map<int, Window> windows_;  // keys are a caller's fixed set of reasons
};

// " (and N more like it not logged)" for N above 0, else empty: the tail of the line that Admit let through.
std::string HeldBackNote(uint64_t held);

}  // namespace ratelimit
