// Waits between reconnection attempts: from 1 s, doubling up to 6 s, each plus a random share below the
// interval. The cap bounds how long a device stays away once its broker is back (a wait below 12 s, then
// the connection itself); the random share still spreads a fleet's attempts over the interval (6 s at
// the cap), and a longer cap would spread them further at the price of a longer absence.
#pragma once

#include <cstdint>
#include <functional>

namespace tessera::mqtt {

class ReconnectBackoff {
public:
    static constexpr uint32_t kInitialIntervalMs = 1000;
    static constexpr uint32_t kMaxIntervalMs = 6000;

    void Reset() { interval_ms_ = kInitialIntervalMs; }
    // After a failed attempt: the interval doubles up to kMaxIntervalMs, and the wait is the interval plus
    // a random value below it.
    uint32_t NextWaitAfterFailure(const std::function<uint32_t(uint32_t)>& random_below);
    uint32_t interval_ms() const { return interval_ms_; }

private:
    uint32_t interval_ms_ = kInitialIntervalMs;
};

}  // namespace tessera::mqtt
