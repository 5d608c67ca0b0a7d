// One pre-encoded frame handed to a peer connection's video send stream (audio frames travel the same
// way and are told apart by frame_info_).
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

enum FrameType {
    kEmptyFrame = 0,
    kAudioFrameSpeech = 1,
    kAudioFrameCN = 2,
    kVideoFrameKey = 3,
    kVideoFrameDelta = 4,
};

enum RTC_FRAME_TYPE {
    RTC_FrameType_Video = 0,
    RTC_FrameType_Audio = 1,
    RTC_FrameType_Mixer_Video = 2,
    RTC_FrameType_Mixer_Audio = 3,
};

enum RTC_ENC_TYPE {
    RTC_EncType_H264 = 0,
    RTC_EncType_HEVC = 1,
    RTC_EncType_G711A = 2,
    RTC_EncType_AAC = 3,
};

struct RTC_FRAME_INFO {
    RTC_FRAME_TYPE rtc_frame_type_ = RTC_FrameType_Video;
    RTC_ENC_TYPE rtc_enc_type_ = RTC_EncType_H264;
    int bit_per_sample = 0;
    int samples_per_sec = 0;
    // A stereo flag, not a channel count: 0 mono, any other value stereo. The P2P module passes 1 for
    // stereo; 2 is taken as stereo as well.
    int audio_channel = 0;
};

struct EncodedImage {
    uint32_t _encodedWidth = 0;
    uint32_t _encodedHeight = 0;
    uint32_t _timeStamp = 0;       // RTP time, 90 kHz; set by the send stream
    int64_t ntp_time_ms_ = 0;      // set by the send stream
    int64_t capture_time_ms_ = 0;  // the camera's time on input, the frame time after sending
    FrameType _frameType = kVideoFrameDelta;
    const uint8_t* _buffer = nullptr;  // not owned; copied before OnEncodedImage returns
    size_t _length = 0;
    size_t _size = 0;
    bool _completeFrame = true;

    int rate = 25;
    float fscale = 1.0f;
    RTC_FRAME_INFO frame_info_;
    int first_seq_num_ = 0;
    int last_seq_num_ = 0;
};

inline bool IsAudioFrame(const RTC_FRAME_INFO& info) {
    return info.rtc_frame_type_ == RTC_FrameType_Audio || info.rtc_frame_type_ == RTC_FrameType_Mixer_Audio;
}

}  // namespace webrtc
