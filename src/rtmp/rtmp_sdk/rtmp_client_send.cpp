// The sending calls: frames and metadata through the muxer, the custom status command.
#include <vector>

#include "rtmp/rtmp_sdk/connection_tag_sink.h"
#include "rtmp/rtmp_sdk/custom_status_body.h"
#include "rtmp/rtmp_sdk/rtmp_client_context.h"
#include "rtmp/rtmp_sdk/rtmp_client_guard.h"
#include "utils/raw_enum.h"

namespace {

constexpr uint32_t kMinVideoFrameBytes = 5;
constexpr uint32_t kMaxAudioFrameBytes = 8192;

// Raw enum values in FlvAudioFormat's field order: format, rate, bit, channel, extended rate.
FlvAudioFormat AudioFormatOf(const zenq_rtmp_config_s& config) {
    return {RawEnum(config.audio_format), RawEnum(config.audio_rate), RawEnum(config.audio_bit),
            RawEnum(config.audio_channel), RawEnum(config.audio_extern_rate)};
}

int SendMessage(rtmp_client_s* context, const char* code, int code_len) {
    size_t capacity = CustomStatusBodyCapacity(code_len);
    // The body starts kBodyOffset bytes in, leaving the room the engine keeps in front for a
    // header.
    std::vector<char> buffer(kBodyOffset + capacity);
    char* body = buffer.data() + kBodyOffset;
    // Pre-increment gives this command a fresh transaction id from the connection's invoke
    // counter.
    int transaction_id = ++context->rtmp->m_numInvokes;
    size_t len = WriteCustomStatusBody(body, capacity, transaction_id, code, code_len);
    // A zero length means no body was built, so nothing is sent.
    if (len == 0) return ZENQ_RTMP_ILLEGAL_INPUT;
    // Queued like any invoke, so a _result from the server finds its pending entry.
    return SendCommandBody(context, body, len, true);
}

}  // namespace

extern "C" {

int IOT_RTMP_SendVideo(rtmp_client_s* context, const uint8_t* data, uint32_t data_len, int key_frame,
                       uint32_t timestamp) {
    // Checked before the guard, so bad arguments never reach the muxer; a frame under 5 bytes is
    // refused.
    if (context == nullptr || data == nullptr || data_len < kMinVideoFrameBytes) return ZENQ_RTMP_ILLEGAL_INPUT;
    return GuardedCall("IOT_RTMP_SendVideo", [&] {
        ConnectionTagSink sink(context);
        // The muxer gets a sink built over this context for this call only.
        return context->muxer.MuxVideo(RawEnum(context->config.video_format),
                                       {data, data_len, key_frame != 0, timestamp}, sink);
    });
}

int IOT_RTMP_SendAudio(rtmp_client_s* context, const uint8_t* data, uint32_t data_len, uint32_t timestamp) {
    // An audio frame must hold 1 to 8192 bytes.
    if (context == nullptr || data == nullptr || data_len < 1 || data_len > kMaxAudioFrameBytes) {
        return ZENQ_RTMP_ILLEGAL_INPUT;
    }
    return GuardedCall("IOT_RTMP_SendAudio", [&] {
        ConnectionTagSink sink(context);
        return context->muxer.MuxAudio(AudioFormatOf(context->config), {data, data_len, timestamp}, sink);
    });
}

int IOT_RTMP_SendMetadata(rtmp_client_s* context) {
    if (context == nullptr) return ZENQ_RTMP_ILLEGAL_INPUT;
    return GuardedCall("IOT_RTMP_SendMetadata", [&] {
        ConnectionTagSink sink(context);
        // The duration comes from the validated config copy.
        return context->muxer.MuxMetadata(context->config.duration_s, sink);
    });
}

int IOT_RTMP_SendMessage(rtmp_client_s* context, const char* code, int code_len) {
    // A code must be non-null with a positive length; SendMessage does the rest under the guard.
    if (context == nullptr || code == nullptr || code_len <= 0) return ZENQ_RTMP_ILLEGAL_INPUT;
    return GuardedCall("IOT_RTMP_SendMessage", [&] { return SendMessage(context, code, code_len); });
}

}  // extern "C"
