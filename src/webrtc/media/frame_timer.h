// Time stamps of injected frames: audio follows the previous frame by 1 ms, video with a capture time
// keeps the camera's spacing from the first such frame, video without one takes the current time.
#pragma once

#include <cstdint>

namespace webrtc {

class FrameTimer {
public:
    // Frame time in the stack's milliseconds for a frame handed over at now_ms.
    int64_t Stamp(bool audio, int64_t capture_time_ms, int64_t now_ms);

private:
    int64_t previous_ = 0;
    bool anchored_ = false;
    int64_t anchor_capture_ = 0;
    int64_t anchor_now_ = 0;
};

// RTP time (90 kHz, wrapping) of an NTP time in milliseconds.
inline uint32_t RtpTimeFromNtpMs(int64_t ntp_ms) { return static_cast<uint32_t>(static_cast<uint64_t>(ntp_ms) * 90); }

}  // namespace webrtc
