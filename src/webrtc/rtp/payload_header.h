// The 2-byte header in front of every packet's share of a frame: what the frame is (key, first packet,
// audio, H.265, AAC) and, for audio, its sample rate, sample size and channel layout.
#pragma once

#include <cstdint>

#include "api/encoded_image.h"

namespace webrtc {

constexpr size_t kPayloadHeaderSize = 2;

enum PayloadFlag : uint8_t {
    kPayloadKeyFrame = 0x01,
    kPayloadFirstPacket = 0x02,
    kPayloadAudio = 0x04,
    kPayloadHevc = 0x08,
    kPayloadAac = 0x10,
};

enum AudioByteBit : uint8_t {
    kAudioSixteenBit = 0x10,
    kAudioStereo = 0x40,
};

struct PayloadHeader {
    uint8_t flags = 0;       // byte 0 without kPayloadFirstPacket, which only the first packet adds
    uint8_t audio_byte = 0;  // byte 1
};

// Index of samples_per_sec in the MPEG-4 sampling-frequency table (96000 ... 7350), 0 when not listed.
uint8_t SampleRateIndex(int samples_per_sec);

// Describes a frame. audio_channel is the P2P module's stereo flag, not a channel count: 0 is mono and
// any other value (1 as the module passes it, or 2) is stereo, so both callers' stereo arrives marked.
PayloadHeader DescribeFrame(const EncodedImage& image);

}  // namespace webrtc
