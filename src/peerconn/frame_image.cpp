/*
 * Turns a caller's encoded frame into the stack's EncodedImage in one of two layouts. WebImage
 * sends the payload only, past headLen: audio becomes an empty frame and H.265 video is not sent
 * at all. DeviceImage sends header and payload together, tagged as mixer frames with their codec,
 * and sends nothing until an I-frame has been seen. Both keep a caller-owned rate, refreshed from
 * each I-frame's rate and scale.
 */
#include "frame_image.h"

namespace peerconn {
namespace {

bool IsIFrame(const PeerConnEncodedFrame& frame) {
    return frame.frameType == FrameType_Video && frame.videoType == VIDEO_I_FRAME_1;
}

webrtc::EncodedImage BaseImage(const PeerConnEncodedFrame& frame, bool with_picture) {
    webrtc::EncodedImage image;
    image.capture_time_ms_ = frame.capTimeMs;
    if (with_picture) {
        image._encodedWidth = static_cast<uint32_t>(frame.encodedWidth);
        image._encodedHeight = static_cast<uint32_t>(frame.encodedHeight);
        // Width times height times 3/2, taken in size_t; for example 1280×720 gives 1382400.
        image._size = static_cast<size_t>(frame.encodedWidth) * static_cast<size_t>(frame.encodedHeight) * 3 / 2;
    }
    return image;
}

}  // namespace

// At least one character must follow the "web_" prefix: "web_" alone is not a web session, "web_a"
// is.
bool IsWebSession(const std::string& session) { return session.size() >= 5 && session.compare(0, 4, "web_") == 0; }

void UpdateRate(PeerConnEncodedFrame& frame, int* rate) {
    // Rates outside 1..120 keep the old rate, and a scale outside 0.1..8.1 is written back as 1.
    // For example, rate 25 with fscale 0.5 gives 12 (12.5 truncated), and fscale 9 gives 25.
    if (frame.rate < 1 || frame.rate > 120) return;
    if (frame.fscale < 0.1f || frame.fscale > 8.1f) frame.fscale = 1.0f;
    *rate = static_cast<int>(static_cast<float>(frame.rate) * frame.fscale);
}

FrameImage WebImage(PeerConnEncodedFrame& frame, int* rate) {
    FrameImage out;
    bool video = frame.frameType == FrameType_Video;
    // H.265 video returns with send false, so web sessions receive no HEVC.
    if (video && frame.encType == ENCODE_H265) return out;
    out.image = BaseImage(frame, video);
    out.image.frame_info_.rtc_frame_type_ = video ? webrtc::RTC_FrameType_Video : webrtc::RTC_FrameType_Audio;
    // Audio goes in as an empty frame, which the stack does not transmit.
    out.image._frameType = !video ? webrtc::kEmptyFrame
                                  : IsIFrame(frame) ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
    if (IsIFrame(frame)) UpdateRate(frame, rate);
    out.image._buffer = frame.buffer + frame.headLen;
    out.image._length = static_cast<size_t>(frame.dataLen);
    out.image.rate = *rate;
    out.send = true;
    return out;
}

FrameImage DeviceImage(PeerConnEncodedFrame& frame, bool* found_iframe, int* rate) {
    FrameImage out;
    bool video = frame.frameType == FrameType_Video;
    if (IsIFrame(frame)) {
        *found_iframe = true;
        UpdateRate(frame, rate);
    }
    // The viewer's first picture must be an I-frame; audio before it is useless too.
    if (!*found_iframe) return out;
    out.image = BaseImage(frame, true);
    webrtc::RTC_FRAME_INFO& info = out.image.frame_info_;
    if (video) {
        info.rtc_frame_type_ = webrtc::RTC_FrameType_Mixer_Video;
        info.rtc_enc_type_ = frame.encType == ENCODE_H265 ? webrtc::RTC_EncType_HEVC : webrtc::RTC_EncType_H264;
    } else {
        info.rtc_frame_type_ = webrtc::RTC_FrameType_Mixer_Audio;
        info.rtc_enc_type_ = frame.encType == ENCODE_AAC ? webrtc::RTC_EncType_AAC : webrtc::RTC_EncType_G711A;
        info.bit_per_sample = frame.bit_per_sample;
        info.samples_per_sec = frame.samples_per_sec;
        info.audio_channel = frame.audio_channel;
    }
    // Audio is marked as a delta frame here, since only I-frames are key frames.
    out.image._frameType = IsIFrame(frame) ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
    out.image._buffer = frame.buffer;
    // The header goes along with the payload, whereas WebImage skips the first headLen bytes.
    out.image._length = static_cast<size_t>(frame.headLen) + static_cast<size_t>(frame.dataLen);
    out.image.rate = *rate;
    out.send = true;
    return out;
}

}  // namespace peerconn
