// The stack's time source, passed in so that retransmission timers, consent freshness and pacing can be
// driven by a test without sleeping.
#pragma once

#include <cstdint>

namespace webrtc {

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowMs() const = 0;  // monotonic milliseconds
    virtual int64_t NowUs() const = 0;  // monotonic microseconds
};

// The process's monotonic clock.
Clock& SystemClock();

}  // namespace webrtc
