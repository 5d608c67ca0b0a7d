/*
 * Builds the 2-byte payload header of a frame from its EncodedImage. Video frames set only the
 * key-frame and HEVC flags. Audio frames also set the audio and AAC flags and pack the sample-rate
 * index, the sample size and the stereo bit into the second byte.
 */
#include "rtp/payload_header.h"

#include <iterator>

namespace webrtc {
namespace {
// Order matters: the index of a rate in this array is the value sent.
constexpr int kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
}  // namespace

uint8_t SampleRateIndex(int samples_per_sec) {
    for (size_t i = 0; i < std::size(kSampleRates); ++i) {
        if (kSampleRates[i] == samples_per_sec) return static_cast<uint8_t>(i);
    }
    // An unlisted rate gives 0, which the receiver cannot tell apart from 96000; 48000, for
    // example, gives 3.
    return 0;
}

PayloadHeader DescribeFrame(const EncodedImage& image) {
    const RTC_FRAME_INFO& info = image.frame_info_;
    PayloadHeader header;
    if (image._frameType == kVideoFrameKey) header.flags |= kPayloadKeyFrame;
    if (info.rtc_enc_type_ == RTC_EncType_HEVC) header.flags |= kPayloadHevc;
    // Video frames return here with audio_byte left at 0.
    if (!IsAudioFrame(info)) return header;
    header.flags |= kPayloadAudio;
    if (info.rtc_enc_type_ == RTC_EncType_AAC) header.flags |= kPayloadAac;
    header.audio_byte = SampleRateIndex(info.samples_per_sec);
    if (info.bit_per_sample == 16) header.audio_byte |= kAudioSixteenBit;
    if (info.audio_channel != 0) header.audio_byte |= kAudioStereo;
    return header;
}

}  // namespace webrtc
