#include "biz/streaming/voice_stream/voice_audio_format.h"

#include "utils/raw_enum.h"

namespace {

struct FormatPair {
    ov_audio_format_e device;
    zenq_rtmp_audio_format_e rtmp;
};

constexpr FormatPair kFormats[] = {
    {OV_AUDIO_FORMAT_PCM, ZENQ_RTMP_AUDIO_FORMAT_ADPCM},
    {OV_AUDIO_FORMAT_G711A, ZENQ_RTMP_AUDIO_FORMAT_G711A},
    {OV_AUDIO_FORMAT_AAC, ZENQ_RTMP_AUDIO_FORMAT_AAC},
};

}  // namespace

// Both values are read as the ints a C caller or the wire may have put there, valid or not.
zenq_rtmp_audio_format_e VoiceRtmpAudioFormat(const ov_audio_format_e& device_format) {
    for (const FormatPair& pair : kFormats) {
        if (RawEnum(pair.device) == RawEnum(device_format)) return pair.rtmp;
    }
    return ZENQ_RTMP_AUDIO_FORMAT_G711A;
}

ov_audio_format_e VoiceDeviceAudioFormat(const zenq_rtmp_audio_format_e& rtmp_format) {
    for (const FormatPair& pair : kFormats) {
        if (RawEnum(pair.rtmp) == RawEnum(rtmp_format)) return pair.device;
    }
    return OV_AUDIO_FORMAT_PCM;
}
