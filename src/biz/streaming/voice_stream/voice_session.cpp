// Life cycle of an intercom session and the device's audio into it.
#include "biz/streaming/voice_stream/voice_session.h"

#include "biz/streaming/relay_stream/relay_service.h"
#include "biz/streaming/voice_stream/voice_audio_format.h"
#include "biz/user_interface/device_dispatch.h"
#include "common/thread_pool.h"
#include "utils/logger.h"
#include "utils/raw_enum.h"

namespace {

constexpr uint32_t kWorkersPerSession = 3;

}  // namespace

VoiceSession::VoiceSession(std::string url, std::string iv, std::string key)
    : url_(std::move(url)), iv_(std::move(iv)), key_(std::move(key)) {}

VoiceSession::~VoiceSession() {
    StopService();
    LOGI("VoiceSession Destroy %d", service_id_);
    if (rtmp_client_context_ != nullptr) IOT_RTMP_Deinit(rtmp_client_context_);
}

int VoiceSession::StartService(int service_id, const ov_audio_param_s* audio_param) {
    if (service_id < 0) {
        LOGE("Service is not illegal: %d", service_id);
        return -1;
    }
    if (state_.Get() != SESSION_STATE_IDLE) {
        LOGE("Service %d is started already", service_id);
        return -1;
    }
    // A key that decodes to anything but 16 bytes would leave the stream encrypted under a known key.
    if (!RelayService::CipherAcceptable(iv_, key_)) {
        LOGE("Service %d key or iv is not 16 bytes, refuse", service_id);
        return -1;
    }
    const int result = IOT_RTMP_Init(&rtmp_client_context_);
    if (result < 0) {
        LOGE("Service %d IOT_RTMP_Init failed,result = [%d]", service_id, result);
        rtmp_client_context_ = nullptr;
        return -1;
    }
    format_ = VoiceRtmpAudioFormat(audio_param->format);
    sample_rate_ = RawEnum(audio_param->sample_rate);
    sample_bits_ = RawEnum(audio_param->sample_bits);
    channel_ = RawEnum(audio_param->channel);
    if (!send_ring_buffer_) send_ring_buffer_ = std::make_unique<FrameRingBuffer>(kSendRingBytes);
    state_.Apply(SESSION_EVENT_START);
    send_ring_buffer_->CleanAllFrameData();
    if (ThreadPool::GetInstance()->GetThreadRemain() < kWorkersPerSession || !startWorkers(service_id)) {
        state_.Apply(SESSION_EVENT_STOP);
        wakeWorkers();
        workers_.Wait();  // the workers already queued see the session stopping and leave
        state_.Apply(SESSION_EVENT_STOPPED);
        LOGE("No idle thread available");
        IOT_RTMP_Deinit(rtmp_client_context_);
        rtmp_client_context_ = nullptr;
        monitorError(SESSION_MONITOR_THREAD_UNAVAILABLE, url_);
        return -1;
    }
    return 0;
}

bool VoiceSession::startWorkers(int service_id) {
    service_id_ = service_id;
    LOGI("Start VoiceSession success:%d", service_id);
    inbox_.Prepare(
        service_id,
        [service_id](const ov_audio_param_s& param) {
            DeviceDispatch::GetInstance()->VoiceIntercomReceiveMetadata(service_id, &param);
        },
        on_receive_data_);
    ThreadPool* pool = ThreadPool::GetInstance();
    // The pool is going away when it refuses one: the caller stops the workers already queued.
    return workers_.Start(pool, [this] { readThread(); }) && workers_.Start(pool, [this] { sendThread(); }) &&
           workers_.Start(pool, [this] { asyncReadThread(); });
}

void VoiceSession::StopService() {
    if (state_.Get() == SESSION_STATE_IDLE) return;
    LOGD("Stop VoiceSession, service id = %d", service_id_);
    closeConnection();  // wakes a worker blocked in a read or a send, instead of waiting for its time-out
    wakeWorkers();
    workers_.Wait();
    state_.Apply(SESSION_EVENT_STOPPED);
    LOGI("Stop VoiceSession success, service id = %d", service_id_);
}

void VoiceSession::wakeWorkers() {
    wake_.Notify();
    inbox_.Wake();
}

void VoiceSession::closeConnection() {
    std::lock_guard<std::mutex> lock(connect_mutex_);
    if (!SessionLinkOpen(state_.Apply(SESSION_EVENT_STOP))) return;
    IOT_RTMP_Disconnect(rtmp_client_context_);
    LOGD("Voice service %d Disconnect success", service_id_);
}

int VoiceSession::AddData(const char* buffer, int buffer_len, uint32_t timestamp) {
    if (!send_ring_buffer_) {
        LOGE("Service %d Send config before add audio", service_id_);
        return -1;
    }
    const MediaSpecialInfo info{MEDIA_SPECIAL_TYPE_AUDIO, timestamp, 1, 0, 0};
    const int result = send_ring_buffer_->DataOneFrameIn(reinterpret_cast<const unsigned char*>(buffer),
                                                         buffer_len > 0 ? static_cast<unsigned int>(buffer_len) : 0,
                                                         &info, sizeof info);
    if (result == RING_BUFFER_ERROR_ILLEGAL_INPUT) {
        LOGE("Service %d Invalid buffer parameter", service_id_);
        return -1;
    }
    if (result == RING_BUFFER_ERROR_FRAME_TOO_LARGE) {
        LOGE("Service %d Buffer too large", service_id_);
        return -1;
    }
    if (result == RING_BUFFER_ERROR_DROP_HAPPEN) {
        // Stale speech is worse than a gap: the backlog goes, this frame with it.
        LOGW("Service %d drop", service_id_);
        send_ring_buffer_->CleanAllFrameData();
    }
    if (result == RING_BUFFER_ERROR_NONE) wake_.Notify();
    return 0;
}
