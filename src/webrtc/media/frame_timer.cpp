/*
 * Picks one of three time sources per frame and keeps the last stamp so that audio can follow it.
 */
#include "media/frame_timer.h"

namespace webrtc {

int64_t FrameTimer::Stamp(bool audio, int64_t capture_time_ms, int64_t now_ms) {
    int64_t time;
    if (audio) {
        time = previous_ + 1;
    } else if (capture_time_ms < 1) {
        time = now_ms;
    } else {
        if (!anchored_) {
            anchored_ = true;
            anchor_capture_ = capture_time_ms;
            anchor_now_ = now_ms;
        }
        // Example: anchored at capture 1000 and now 5000, a frame captured at 1033 gets 5033,
        // however late it arrives.
        time = anchor_now_ + (capture_time_ms - anchor_capture_);
    }
    previous_ = time;
    return time;
}

}  // namespace webrtc
