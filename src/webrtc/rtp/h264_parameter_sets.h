// The last SPS and PPS of one H.264 stream, so a key frame the camera sends without them still reaches a
// browser that joined late: they are put before its slices (RFC 6184 5.7.1 sends them in one STAP-A).
// Not thread-safe: one frame at a time, on the caller's thread of the send stream that owns it.
#pragma once

#include <cstdint>
#include <vector>

#include "rtp/h264_packetizer.h"

namespace webrtc {

class H264ParameterSets {
public:
    // Keeps the frame's own SPS and PPS; when the frame holds an IDR slice but lacks either, the last
    // kept one is put first. The units added point into this object, which must outlive their use.
    void Complete(std::vector<H264Nal>* nals);

private:
    std::vector<uint8_t> sps_;
    std::vector<uint8_t> pps_;
};

}  // namespace webrtc
