// The device program's stream configuration, frames and recording notifications, routed by service id to
// whatever serves it. Runs on the device program's frame threads.
#include "biz/streaming/stream_session.h"
#include "utils/logger.h"

// The peer-to-peer module is the other consumer of a live id (rtc_available); this build does not carry it,
// so only the relay service counts as a consumer.
std::shared_ptr<RelayService> StreamSession::dispatchRelay(int service_id) const {
    if (!init_) {
        LOGE("Stream session is not init");
        return nullptr;
    }
    std::shared_ptr<StreamManagerProperty> record = knownRecord(service_id);
    if (record == nullptr) return nullptr;
    std::shared_ptr<RelayService> relay = relayOf(*record);
    if (relay == nullptr) LOGE("No dispatch exist");
    return relay;
}

int StreamSession::DispatchSendConfig(int service_id, unsigned int bitrate_kbps, double duration,
                                      const ov_video_param_s* video_param, const ov_audio_param_s* audio_param) {
    std::shared_ptr<RelayService> relay = dispatchRelay(service_id);
    if (relay == nullptr) return -1;
    // A playback of recording files lasts the requested range, whatever one file says.
    unsigned range = 0;
    if (vod_units_.Duration(service_id, &range)) duration = range;
    relay->SendConfig(bitrate_kbps, duration, video_param, audio_param, 0);
    LOGI("Send config success, bitrate_kbps=[%u]", bitrate_kbps);
    return 0;
}

int StreamSession::DispatchSendVideo(int service_id, ov_video_format_e format, unsigned char* buffer,
                                     unsigned int buffer_len, int key_frame, unsigned int timestamp_ms) {
    std::shared_ptr<RelayService> relay = dispatchRelay(service_id);
    if (relay == nullptr) return -1;
    // Only a refused frame reaches the device; a relay error is the relay's to report.
    return relay->AddVideoFrame(format, buffer, buffer_len, key_frame, timestamp_ms) > 0 ? OV_WARN_BUF_FULL
                                                                                          : OV_ERROR_NONE;
}

int StreamSession::DispatchSendAudio(int service_id, unsigned char* buffer, unsigned int buffer_len,
                                     unsigned int timestamp_ms) {
    std::shared_ptr<RelayService> relay = dispatchRelay(service_id);
    if (relay == nullptr) return -1;
    return relay->AddAudioFrame(buffer, buffer_len, timestamp_ms) > 0 ? OV_WARN_BUF_FULL : OV_ERROR_NONE;
}

// Files of a playback by time are chained by the playback unit; without one there is nothing to chain.
int StreamSession::DispatchFileClose(int service_id, const char* filename) {
    std::shared_ptr<StreamManagerProperty> record = knownRecord(service_id);
    if (record == nullptr) return -1;
    LOGD("File closed, service_id = %d, file = %s", service_id, filename);
    if (vod_units_.Close(service_id, filename) <= 0) return 0;
    std::shared_ptr<RelayService> relay = relayOf(*record);
    if (relay != nullptr) relay->SendVodComplete();  // the last file of the range ended
    return 0;
}

int StreamSession::DispatchPreComplete(int service_id) {
    std::shared_ptr<StreamManagerProperty> record = knownRecord(service_id);
    if (record == nullptr) return -1;
    if (record->service_type != STREAM_SERVICE_PRE_EVENT_RECORD) return 0;
    std::shared_ptr<RelayService> relay = relayOf(*record);
    if (relay != nullptr) relay->SendPreComplete();
    return 0;
}
