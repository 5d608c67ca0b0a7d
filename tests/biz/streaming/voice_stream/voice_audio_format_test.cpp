// The device's audio formats against the RTMP client's, both ways, including values no enumerator names.
#include <gtest/gtest.h>

#include <cstring>

#include "biz/streaming/voice_stream/voice_audio_format.h"

namespace {

// Builds an enum value from any int, including values no enumerator names, by copying sizeof e
// bytes of value into e rather than converting it.
template <typename Enum>
Enum Raw(int value) {
    Enum e;
    std::memcpy(&e, &value, sizeof e);
    return e;
}

TEST(VoiceAudioFormatTest, DeviceFormatsGoOutAsTheClientsFormats) {
    const struct {
        int device;
        zenq_rtmp_audio_format_e rtmp;
    } cases[] = {
        {OV_AUDIO_FORMAT_PCM, ZENQ_RTMP_AUDIO_FORMAT_ADPCM}, {OV_AUDIO_FORMAT_G711A, ZENQ_RTMP_AUDIO_FORMAT_G711A},
        {OV_AUDIO_FORMAT_AAC, ZENQ_RTMP_AUDIO_FORMAT_AAC},   {3, ZENQ_RTMP_AUDIO_FORMAT_G711A},
        {-1, ZENQ_RTMP_AUDIO_FORMAT_G711A},
    };
    // Device formats with no case of their own, here 3 and -1, go out as G.711 A-law, and device
    // PCM goes out as ADPCM.
    for (const auto& c : cases) EXPECT_EQ(VoiceRtmpAudioFormat(Raw<ov_audio_format_e>(c.device)), c.rtmp) << c.device;
}

TEST(VoiceAudioFormatTest, TheViewersFormatReachesTheDeviceAsItsFormat) {
    const struct {
        int rtmp;
        ov_audio_format_e device;
    } cases[] = {
        {ZENQ_RTMP_AUDIO_FORMAT_G711A, OV_AUDIO_FORMAT_G711A}, {ZENQ_RTMP_AUDIO_FORMAT_AAC, OV_AUDIO_FORMAT_AAC},
        {ZENQ_RTMP_AUDIO_FORMAT_ADPCM, OV_AUDIO_FORMAT_PCM},   {ZENQ_RTMP_AUDIO_FORMAT_G711U, OV_AUDIO_FORMAT_PCM},
        {15, OV_AUDIO_FORMAT_PCM},
    };
    for (const auto& c : cases) {
        // RTMP formats with no device counterpart, here G.711 mu-law and the unnamed 15, fall back
        // to device PCM, as ADPCM does.
        EXPECT_EQ(VoiceDeviceAudioFormat(Raw<zenq_rtmp_audio_format_e>(c.rtmp)), c.device) << c.rtmp;
    }
}

}  // namespace
