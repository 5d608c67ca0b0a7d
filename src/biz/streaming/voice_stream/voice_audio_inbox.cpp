/*
 * Buffers the viewer's audio between the RTMP client's callbacks and the device program. Prepare
 * sets the id and handlers and empties the ring. ReadHandler gives the client OnAudio, which
 * stores frames in ring_ and wakes arrived_, and OnAudioHeader, which passes the format on at
 * once. The asynchronous read worker calls DeliverOne until it returns false, then WaitForAudio.
 */
#include "biz/streaming/voice_stream/voice_audio_inbox.h"

#include "biz/streaming/voice_stream/voice_audio_format.h"
#include "utils/raw_enum.h"
#include "utils/logger.h"

namespace {

// Only a bound: the session's stop wakes the worker at once.
constexpr std::chrono::milliseconds kLongestWait{1000};

}  // namespace

VoiceAudioInbox::VoiceAudioInbox() : ring_(kRingBytes) {}

void VoiceAudioInbox::Prepare(int service_id, FormatHandler on_format, DataHandler on_data) {
    service_id_ = service_id;
    on_format_ = std::move(on_format);
    on_data_ = std::move(on_data);
    ring_.CleanAllFrameData();
}

const zenq_rtmp_read_handler& VoiceAudioInbox::ReadHandler() {
    // A function-local static, so the table outlives every read that points at it; only the audio
    // and audio header slots are set.
    static const zenq_rtmp_read_handler handler{nullptr, nullptr, &VoiceAudioInbox::OnAudio, nullptr,
                                                &VoiceAudioInbox::OnAudioHeader};
    return handler;
}

int VoiceAudioInbox::OnAudio(const void* data, int len, uint32_t timestamp, void* arg) {
    auto* self = static_cast<VoiceAudioInbox*>(arg);
    const MediaSpecialInfo info{MEDIA_SPECIAL_TYPE_AUDIO, timestamp, 1, 0, 0};
    const int result = self->ring_.DataOneFrameIn(static_cast<const unsigned char*>(data),
                                                  static_cast<unsigned int>(len), &info, sizeof info);
    // Only an oversized frame is reported to the client as a failure, and then the worker is not
    // woken.
    if (result == RING_BUFFER_ERROR_FRAME_TOO_LARGE) {
        LOGE("Service %d Buffer too large", self->service_id_);
        return -1;
    }
    self->arrived_.Notify();
    return 0;
}

int VoiceAudioInbox::OnAudioHeader(zenq_rtmp_audio_format_e format, zenq_rtmp_audio_extern_rate_e rate,
                                   zenq_rtmp_audio_bit_e bit, int channels, void* arg) {
    auto* self = static_cast<VoiceAudioInbox*>(arg);
    // The rate, size and channel are passed through (for AAC the channel is the AAC channel configuration) as
    // numbers, so they are stored as such even where no enumerator names them.
    ov_audio_param_s param{};
    param.format = VoiceDeviceAudioFormat(format);
    SetRawEnum(&param.sample_rate, RawEnum(rate));
    SetRawEnum(&param.sample_bits, RawEnum(bit));
    SetRawEnum(&param.channel, channels);
    // Without a format handler the format is only logged.
    if (self->on_format_) self->on_format_(param);
    LOGI("VoiceSession header format = %d channel = %d sample_bits = %d sample_rate = %d", RawEnum(param.format),
         channels, RawEnum(bit), RawEnum(rate));
    return 0;
}

void VoiceAudioInbox::WaitForAudio() { arrived_.WaitFor(kLongestWait); }

bool VoiceAudioInbox::DeliverOne() {
    unsigned char* buffer = nullptr;
    unsigned int size = 0, special_size = 0;
    MediaSpecialInfo* info = nullptr;
    const int result = ring_.DataOneFrameOut(&buffer, &size, &info, &special_size);
    // false tells the worker to sleep; every other path returns true, so it tries again at once.
    if (result == RING_BUFFER_ERROR_NOT_ENOUGH_DATA) return false;
    if (result == RING_BUFFER_ERROR_READ_ERROR) {
        LOGE("Voice service %d Read data failed", service_id_);
        // A read error, like a non-audio frame below, drops every stored frame, not just one.
        ring_.CleanAllFrameData();
        return true;
    }
    if (info->type != MEDIA_SPECIAL_TYPE_AUDIO) {
        LOGE("Voice service %d Unknown media type = %d, timestamp = %u, key_frame = %d", service_id_, info->type,
             info->present_time, info->key_frame);
        ring_.CleanAllFrameData();
        return true;
    }
    if (on_data_) {
        // buffer points into the ring and stays valid only until ReleaseFrameOut, so the handler
        // must copy what it keeps.
        on_data_(buffer, size);
        // With kLogEvery at 101, lines come at frames 101, 202 and so on; frames dropped for lack
        // of a handler are not counted.
        if (++delivered_ % kLogEvery == 0) LOGI("VoiceSession service %d, read audio, %u", service_id_, delivered_);
    }
    ring_.ReleaseFrameOut();  // read in place: the read worker may use the room again
    return true;
}
