/*
 * Turns the device's stream configuration into peer-connection settings and stamps them onto
 * outgoing frames. ConnectPropertyFor chooses the codecs, StoreCapacity sizes the retransmission
 * store from the bitrate, and ApplyConnectProperty writes the rate and, on audio frames, the audio
 * fields.
 */
#include "biz/streaming/p2p/connect_property.h"

#include <algorithm>

namespace {

constexpr int kSamplesPerSec[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                  22050, 16000, 12000, 11025, 8000,  7350};

int SamplesPerSec(int sample_rate) {
    const int count = static_cast<int>(sizeof kSamplesPerSec / sizeof kSamplesPerSec[0]);
    // The value is used as an index into the table. An index of 3 gives 48000, while 13 or -1
    // falls back to 8000.
    return sample_rate >= 0 && sample_rate < count ? kSamplesPerSec[sample_rate] : 8000;
}

ENCODE_TYPE AudioEncodeType(ov_audio_format_e format) {
    switch (format) {
        case OV_AUDIO_FORMAT_PCM: return ENCODE_PCM;
        case OV_AUDIO_FORMAT_AAC: return ENCODE_AAC;
        // Any format other than PCM and AAC is sent as G711A.
        default: return ENCODE_G711A;
    }
}

bool IsAudio(ENCODE_TYPE type) { return type == ENCODE_PCM || type == ENCODE_G711A || type == ENCODE_AAC; }

}  // namespace

ConnectProperty ConnectPropertyFor(unsigned int bitrate_kbps, const ov_video_param_s& video,
                                   const ov_audio_param_s& audio) {
    ConnectProperty property;
    property.fps = static_cast<int>(video.fps);
    property.bitrate_kbps = bitrate_kbps;
    // Any video format other than H265 is sent as H264.
    property.video_type = video.format == OV_VIDEO_FORMAT_H265 ? ENCODE_H265 : ENCODE_H264;
    property.audio_type = AudioEncodeType(audio.format);
    property.audio = audio;
    return property;
}

int StoreCapacity(unsigned int bitrate_kbps) {
    const unsigned int clamped = std::min(std::max(bitrate_kbps, 1000u), 8000u);
    // 4000 kbps gives 2000 * 4000 / 8 = 1000000 bytes, 500 is clamped to 1000 and gives 250000,
    // and 20000 is clamped to 8000 and gives 2000000. The product stays at or below 16000000, well
    // within unsigned range.
    return static_cast<int>(2000u * clamped / 8u);
}

void ApplyConnectProperty(const ConnectProperty& property, PeerConnEncodedFrame* frame) {
    frame->rate = property.fps;
    // A video frame gets only the rate.
    if (!IsAudio(frame->encType)) return;
    frame->encType = property.audio_type;
    // Any nonzero sample_bits gives 16, and zero gives 8.
    frame->bit_per_sample = property.audio.sample_bits != 0 ? 16 : 8;
    // The stack reads 0 as mono and anything else as stereo.
    frame->audio_channel = property.audio.channel != 0 ? 1 : 0;
    frame->samples_per_sec = SamplesPerSec(property.audio.sample_rate);
}
