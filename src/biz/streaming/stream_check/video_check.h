// What a video frame must carry: parameter sets with every key frame, and nothing but key frames while
// the viewer asked for key frames only.
#pragma once

#include <string>

// H.264 Table 7-1, the types a key frame must carry; H.265's are HEVCNALUnitType.
enum AVCNALUnitType {
    AVC_NAL_SLICE_IDR = 5,
    AVC_NAL_SPS = 7,
    AVC_NAL_PPS = 8,
};

class VideoCheck {
public:
    explicit VideoCheck(int service_id) : service_id_(service_id) {}
    virtual ~VideoCheck() = default;

    void SetKeyOnly(bool key_only) { key_only_ = key_only; }
    // In key-only mode a non-key frame is an error.
    void CheckKeyOnly(bool key_frame) const;
    // A key frame must hold, within its first kKeyFrameCheckLen bytes, the parameter sets and the random
    // access picture of its format (0 H.264, 1 H.265); a frame that does not is dumped to stdout.
    void CheckKeyFrame(int format, const unsigned char* buffer, unsigned int buffer_len) const;

    static const unsigned int kKeyFrameCheckLen = 1024;
    static const unsigned int kVideoStartCodeLen = 4;

private:
    int service_id_;
    bool key_only_ = false;
};

// "%02x " per byte, a line break after every 32 bytes.
std::string HexDump(const unsigned char* buffer, unsigned int buffer_len);
