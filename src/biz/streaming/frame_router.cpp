/*
 * Sends each call from the device program to the relay, the peer-to-peer link, or both, after
 * looking up the service id's record in the registry. routeOf collects the record, its relay and,
 * when the record allows rtc, the current link. Each Dispatch method then feeds whichever targets
 * are non-null. A configuration that has both video and audio parameters is saved per id in
 * configs_, so sendToP2p can give a link that lacks one the saved configuration before it sends a
 * frame. File-close and pre-complete notices act only on storage-record and pre-event-record
 * services.
 */
#include "biz/streaming/frame_router.h"

#include "biz/streaming/relay_playback.h"
#include "biz/streaming/relay_stream/relay_service.h"
#include "utils/logger.h"

FrameRouter::FrameRouter(StreamManager& registry, VodUnits& vod_units, const std::atomic<bool>& open)
    : registry_(registry),
      vod_units_(vod_units),
      open_(open),
      configs_([&registry](int service_id) { return registry.Pop(service_id) != nullptr; }) {}

bool FrameRouter::routeOf(int service_id, Route* route) const {
    // This runs on every frame, so a closed session refuses frames before any registry lookup.
    if (!open_) {
        LOGE("Stream session is not init");
        return false;
    }
    route->record = registry_.PopKnown(service_id);
    if (route->record == nullptr) return false;
    route->relay = route->record->relay();
    // The link is loaded atomically once per call. Route holds the shared_ptr, so the link stays
    // alive for the whole dispatch even if SetP2pLink swaps it.
    route->p2p = route->record->rtc_available ? p2p_link() : nullptr;
    if (route->relay != nullptr || route->p2p != nullptr) return true;
    LOGE("No dispatch exist");
    return false;
}

// A relay result of 3 gives OV_WARN_BUF_FULL, and 0 or -1 gives OV_ERROR_NONE.
int FrameRouter::FrameResult(int relay_result) { return relay_result > 0 ? OV_WARN_BUF_FULL : OV_ERROR_NONE; }

int FrameRouter::DispatchSendConfig(int service_id, unsigned int bitrate_kbps, double duration,
                                    const ov_video_param_s* video_param, const ov_audio_param_s* audio_param) {
    Route route;
    if (!routeOf(service_id, &route)) return -1;
    if (route.record->service_type == STREAM_SERVICE_STORAGE_RECORD) {
        duration = vod_units_.Duration(service_id, duration);  // a playback unit announces its whole range
    }
    // The relay gets the configuration even when one or both parameter pointers are null.
    if (route.relay != nullptr) route.relay->SendConfig(bitrate_kbps, duration, video_param, audio_param, 0);
    // Only a full configuration is saved or given to the link. If video_param is null, configs_
    // keeps the previous configuration for this id.
    if (video_param != nullptr && audio_param != nullptr) {
        configs_.Put(service_id, StreamConfig{bitrate_kbps, *video_param, *audio_param});
        if (route.p2p != nullptr) route.p2p->SetConnectionProperty(bitrate_kbps, *video_param, *audio_param);
    }
    LOGI("Send config success, bitrate_kbps=[%u]", bitrate_kbps);
    return 0;
}

int FrameRouter::DispatchSendVideo(int service_id, ov_video_format_e format, unsigned char* buffer,
                                   unsigned int buffer_len, int key_frame, unsigned int timestamp_ms) {
    Route route;
    if (!routeOf(service_id, &route)) return -1;
    // A null buffer skips the link, but the relay still gets the call.
    if (route.p2p != nullptr && buffer != nullptr) {
        if (key_frame != 0) LOGD("P2P service %d, send I frame, timestamp_ms = %d", service_id, timestamp_ms);
        sendToP2p(service_id, *route.p2p, P2pFrame{true, format, key_frame != 0, buffer, buffer_len, timestamp_ms});
    }
    // When only the link serves this id, the frame counts as accepted.
    if (route.relay == nullptr) return OV_ERROR_NONE;
    return FrameResult(route.relay->AddVideoFrame(format, buffer, buffer_len, key_frame, timestamp_ms));
}

int FrameRouter::DispatchSendAudio(int service_id, unsigned char* buffer, unsigned int buffer_len,
                                   unsigned int timestamp_ms) {
    Route route;
    if (!routeOf(service_id, &route)) return -1;
    if (route.p2p != nullptr && buffer != nullptr) {
        sendToP2p(service_id, *route.p2p,
                  P2pFrame{false, OV_VIDEO_FORMAT_H264, false, buffer, buffer_len, timestamp_ms});
    }
    if (route.relay == nullptr) return OV_ERROR_NONE;
    return FrameResult(route.relay->AddAudioFrame(buffer, buffer_len, timestamp_ms));
}

// A viewer who joins a stream the device announced before anyone watched it, or after the last viewer
// left, would otherwise wait for the device to announce it again, which a device need not ever do.
void FrameRouter::sendToP2p(int service_id, P2pLink& p2p, const P2pFrame& frame) {
    if (!p2p.HasConnectionProperty()) {
        // The saved configuration is given only when the link has none. If nothing is saved for
        // the id, the frame goes out without one.
        if (std::optional<StreamConfig> config = configs_.Find(service_id)) {
            p2p.SetConnectionProperty(config->bitrate_kbps, config->video, config->audio);
        }
    }
    p2p.SendFrame(frame);
}

// Files of a playback by time are chained by its playback unit; other playbacks have nothing to chain.
int FrameRouter::DispatchFileClose(int service_id, const char* filename) {
    std::shared_ptr<StreamManagerProperty> record = registry_.PopKnown(service_id);
    if (record == nullptr) return -1;
    LOGD("File closed, service_id = %d, file = %s", service_id, filename);
    if (record->service_type != STREAM_SERVICE_STORAGE_RECORD) return 0;
    record.reset();
    // The playback is marked complete only when the unit reports PLAYBACK_ENDED. Any other result
    // leaves it running.
    if (vod_units_.CloseFile(service_id, filename) == VodUnits::PLAYBACK_ENDED) MarkVodComplete(registry_, service_id);
    return 0;
}

int FrameRouter::DispatchPreComplete(int service_id) {
    std::shared_ptr<StreamManagerProperty> record = registry_.PopKnown(service_id);
    if (record == nullptr) return -1;
    // Other service types return 0 without doing anything, and so does a pre-event record with no
    // relay.
    if (record->service_type != STREAM_SERVICE_PRE_EVENT_RECORD) return 0;
    std::shared_ptr<RelayService> relay = record->relay();
    if (relay != nullptr) relay->SendPreComplete();
    return 0;
}
