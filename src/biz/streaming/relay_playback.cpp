#include "biz/streaming/relay_playback.h"

#include "biz/streaming/relay_stream/relay_service.h"
#include "biz/streaming/stream_check/stream_check.h"
#include "biz/user_interface/device_dispatch.h"
#include "utils/logger.h"
#include "utils/saturate.h"

// The relay service sends "NetStream.VOD.Complete" after the frames it holds. The relay is held only for
// the call: a relay thread must not be the one that lets its own relay service go.
void MarkVodComplete(const StreamManager& registry, int service_id) {
    std::shared_ptr<StreamManagerProperty> record = registry.Pop(service_id);
    std::shared_ptr<RelayService> relay = record != nullptr ? record->relay() : nullptr;
    if (relay != nullptr) relay->SendVodComplete();
}

RelayPlayback::RelayPlayback(StreamManager& registry, VodUnits& vod_units)
    : registry_(registry), vod_units_(vod_units) {}

int RelayPlayback::OnPlay(int service_id) {
    std::shared_ptr<StreamManagerProperty> record = registry_.PopKnown(service_id);
    if (record == nullptr) return -1;
    const bool storage = record->service_type == STREAM_SERVICE_STORAGE_RECORD;
    record.reset();
    if (!storage) return 0;
    // The device opened the recording at the start command and reads it once the server plays; a playback
    // unit opens the first file of its range instead, and when there is none the relay server must hear the
    // end now rather than wait for its own time-out.
    switch (vod_units_.Start(service_id)) {
        case VodUnits::NO_UNIT:
            DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_STORAGE_RECORD_START, 0.0);
            break;
        case VodUnits::PLAYBACK_ENDED:
            LOGI("Nothing to play back, service_id = %d: playback complete", service_id);
            MarkVodComplete(registry_, service_id);
            break;
        case VodUnits::MORE_TO_PLAY:
            break;
    }
    return 0;
}

int RelayPlayback::OnPause(int service_id, int pause, double timestamp) {
    DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(
        service_id, pause != 0 ? OV_STORAGE_RECORD_PAUSE : OV_STORAGE_RECORD_UNPAUSE, timestamp);
    return 0;
}

int RelayPlayback::OnSeek(int service_id, double timestamp) {
    std::shared_ptr<StreamManagerProperty> record = registry_.PopKnown(service_id);
    if (record == nullptr) return -1;
    const bool storage = record->service_type == STREAM_SERVICE_STORAGE_RECORD;
    record.reset();
    StreamCheck::GetInstance()->SetSeekTimestamp(service_id, SaturateToUint32(timestamp));
    if (!storage) return 0;
    switch (vod_units_.Seek(service_id, timestamp)) {
        case VodUnits::NO_UNIT:
            DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_STORAGE_RECORD_SEEK, timestamp);
            break;
        case VodUnits::PLAYBACK_ENDED:
            MarkVodComplete(registry_, service_id);
            break;
        case VodUnits::MORE_TO_PLAY:
            break;
    }
    return 0;
}

int RelayPlayback::OnSetPlayParam(int service_id, int only_key_frame, double speed) {
    if (registry_.PopKnown(service_id) == nullptr) return -1;
    StreamCheck::GetInstance()->SetPlayParam(service_id, only_key_frame, speed);
    DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_STORAGE_RECORD_SET_PARAM, only_key_frame,
                                                           speed);
    return 0;
}
