#include "media/frame_timer.h"

#include <gtest/gtest.h>

namespace webrtc {
namespace {

TEST(FrameTimerTest, StampsVideoFromItsCaptureTimeAndAudioOneMillisecondLater) {
    FrameTimer timer;
    const struct {
        bool audio;
        int64_t capture, now, expected;
    } steps[] = {
        {false, 0, 5000, 5000},        // no capture time: now
        {true, 777, 5100, 5001},       // audio: previous + 1
        {false, 90000, 6000, 6000},    // first capture time anchors
        {false, 90040, 6100, 6040},    // camera spacing, not arrival spacing
        {true, 0, 6101, 6041},
        {false, 90080, 6102, 6080},
        {false, 0, 7000, 7000},
    };
    for (const auto& s : steps) EXPECT_EQ(timer.Stamp(s.audio, s.capture, s.now), s.expected);
    EXPECT_EQ(RtpTimeFromNtpMs(1000), 90000u);
    EXPECT_EQ(RtpTimeFromNtpMs(3913056000000LL), static_cast<uint32_t>(3913056000000ULL * 90));
}

}  // namespace
}  // namespace webrtc
