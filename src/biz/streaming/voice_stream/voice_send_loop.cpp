// The send worker: connects, configures the client, then sends keep-alives and the device's audio.
#include <cstring>

#include "biz/streaming/relay_stream/relay_config.h"
#include "biz/streaming/voice_stream/voice_session.h"
#include "utils/raw_enum.h"
#include "utils/logger.h"
#include "utils/tic.h"

namespace {

constexpr char kKeepAliveCode[] = "NetStream.Talk.Keepalive";

int64_t SteadySeconds() { return static_cast<int64_t>(GetSystemTimeInt() / 1000); }

}  // namespace

void VoiceSession::sendThread() {
    const int service_id = service_id_;
    // A stop that came before this job started leaves nothing to connect.
    if (state_.Running() && connect() == 0 && configureConnection()) {
        LOGI("VoiceSession  SendThread start , service id = %d", service_id);
        // Asleep while there is no audio, until audio, a lost connection or a stop wakes it or the keep-alive
        // comes due.
        while (state_.Running()) {
            sendKeepAliveIfDue(false);
            bool took_frame = false;
            if (!(connectionAlive() && sendOneFrame(&took_frame))) break;
            if (!took_frame) wake_.WaitFor(untilKeepAliveDue());
        }
    }
    state_.Apply(SESSION_EVENT_FAILED);
    // The device hears of every end, also of one it asked for.
    if (on_disconnect_) on_disconnect_(service_id);
    LOGI("VoiceSession SendThread quit, service id = %d", service_id);
}

int VoiceSession::connect() {
    if (url_.empty()) {
        LOGE("Voice service %d Url is not available", service_id_);
        monitorError(SESSION_MONITOR_CONNECT_FAILED, url_);
        return -1;
    }
    LOGD("VoiceSession serverid: %d url:%s", service_id_, url_.c_str());
    connect_url_.assign(url_.begin(), url_.end());
    connect_url_.push_back('\0');
    const int result = IOT_RTMP_Connect(rtmp_client_context_, connect_url_.data());
    if (result < 0) {
        LOGE("IOT_RTMP_Connect failed,result = [%d]", result);
        monitorError(SESSION_MONITOR_CONNECT_FAILED, url_);
        LOGE("VoiceSession %d connect failed, result = %d", service_id_, result);
        IOT_RTMP_Disconnect(rtmp_client_context_);  // a failed set-up may leave its socket open
        return result;
    }
    LOGD("Voice service %d Connect success", service_id_);
    return 0;
}

// The client gets its configuration before the connected state lets the read worker in: the read worker decrypts
// with the key that IOT_RTMP_SetConfig installs.
bool VoiceSession::configureConnection() {
    zenq_rtmp_config_s config{};
    config.timestamp_type = 1;  // the device's timestamps go out unchanged
    config.video_format = ZENQ_RTMP_VIDEO_FORMAT_AVC;
    config.audio_format = format_;
    config.audio_rate = ZENQ_RTMP_AUDIO_RATE_5_5K;
    // Passed through as the device gave them; the client checks them itself.
    SetRawEnum(&config.audio_extern_rate, sample_rate_);
    SetRawEnum(&config.audio_bit, sample_bits_);
    SetRawEnum(&config.audio_channel, channel_);
    if (!key_.empty() && !iv_.empty()) {
        config.stream_encrypt = 1;
        DecodeRelayCipherText(key_, config.key);  // StartService has checked both
        DecodeRelayCipherText(iv_, config.iv);
    } else {
        LOGD("Voice service %d Not encrypt", service_id_);
    }
    {
        std::lock_guard<std::mutex> lock(connect_mutex_);
        if (!state_.Running()) {
            // Stopped while connecting: the stop found nothing to close, so close here.
            IOT_RTMP_Disconnect(rtmp_client_context_);
            return false;
        }
        IOT_RTMP_SetConfig(rtmp_client_context_, &config);
        state_.Apply(SESSION_EVENT_CONNECTED);
    }
    sendKeepAliveIfDue(true);
    return true;
}

void VoiceSession::sendKeepAliveIfDue(bool now) {
    const int64_t seconds = SteadySeconds();
    if (!now && seconds - last_senddata_ < kKeepAliveSeconds) return;
    IOT_RTMP_SendMessage(rtmp_client_context_, kKeepAliveCode, static_cast<int>(std::strlen(kKeepAliveCode)));
    last_senddata_ = seconds;
}

std::chrono::milliseconds VoiceSession::untilKeepAliveDue() const {
    const int64_t due_ms = (last_senddata_ + kKeepAliveSeconds) * 1000;
    const int64_t now_ms = static_cast<int64_t>(GetSystemTimeInt());
    return std::chrono::milliseconds(due_ms > now_ms ? due_ms - now_ms : 0);
}

bool VoiceSession::connectionAlive() {
    if (rtmp_client_context_ == nullptr) return false;
    if (IOT_RTMP_IsConnect(rtmp_client_context_) >= 0) return true;
    if (!state_.Running()) return false;  // closed by StopService
    LOGI("VoiceSession %d Connection is close", service_id_);
    monitorError(SESSION_MONITOR_CONNECT_LOST, url_);
    return false;
}

bool VoiceSession::sendOneFrame(bool* took_frame) {
    unsigned char* buffer = nullptr;
    unsigned int size = 0, special_size = 0;
    MediaSpecialInfo* info = nullptr;
    const int result = send_ring_buffer_->DataOneFrameOut(&buffer, &size, &info, &special_size);
    if (result == RING_BUFFER_ERROR_NOT_ENOUGH_DATA) return true;
    *took_frame = true;
    if (result == RING_BUFFER_ERROR_READ_ERROR) {
        LOGE("Voice service %d Read data failed", service_id_);
        send_ring_buffer_->CleanAllFrameData();
        return true;
    }
    const bool sent = ensureMetadata() && sendAudio(buffer, size, *info);
    send_ring_buffer_->ReleaseFrameOut();  // read in place: the device's thread may use the room again
    return sent;
}

bool VoiceSession::sendAudio(const unsigned char* buffer, unsigned int size, const MediaSpecialInfo& info) {
    if (info.type != MEDIA_SPECIAL_TYPE_AUDIO) {
        LOGE("Voice service %d Unknown media type = %d, timestamp = %u, key_frame = %d", service_id_, info.type,
             info.present_time, info.key_frame);
        send_ring_buffer_->CleanAllFrameData();
        return true;
    }
    LOGV("Voice service %d send audio timestamp = %d len = %d", service_id_, static_cast<int>(info.present_time),
         static_cast<int>(size));
    const int sent = IOT_RTMP_SendAudio(rtmp_client_context_, buffer, size, info.present_time);
    if (sent < 0) {
        LOGE("Voice service %d media send result = %d, service id = %d, media type = %d, time = %u size = %u",
             service_id_, sent, service_id_, info.type, info.present_time, size);
        if (state_.Running()) monitorError(SESSION_MONITOR_SEND_DATA_FAILED, url_ + "; error:" + std::to_string(sent));
        return false;
    }
    if (++audio_log_send_count_ % kLogEvery == 0) {
        LOGI("VoiceSession service %d, send audio, %u", service_id_, audio_log_send_count_);
    }
    return true;
}

bool VoiceSession::ensureMetadata() {
    if (send_metadata_) return true;
    LOGV("Metadata is not send yet");
    const int result = IOT_RTMP_SendMetadata(rtmp_client_context_);
    if (result < 0) {
        LOGE("Voice service %d Send metadata failed, result = %d", service_id_, result);
        if (state_.Running()) monitorError(SESSION_MONITOR_SEND_METADATA_FAILED, url_);
        LOGE("Voice service %d send metadata failed", service_id_);
        return false;
    }
    LOGD("Voice service %d Send metadata success", service_id_);
    send_metadata_ = true;
    return true;
}
