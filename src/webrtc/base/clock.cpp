/*
 * Backs SystemClock with std::chrono::steady_clock, which never goes backwards but has no fixed
 * epoch; NowMs truncates NowUs, so 1999 µs gives 1 ms.
 */
#include "base/clock.h"

#include <chrono>

namespace webrtc {
namespace {

class SteadyClock final : public Clock {
public:
    int64_t NowMs() const override { return NowUs() / 1000; }
    int64_t NowUs() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace webrtc
