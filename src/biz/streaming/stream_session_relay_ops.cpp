// The relay server's playback commands, reported by a relay service from its threads, passed on to the
// device program. The record is only looked at, never kept: a relay thread must not be the one that lets
// its own relay service go.
#include "biz/streaming/stream_session.h"
#include "biz/streaming/stream_check/stream_check.h"
#include "biz/user_interface/device_dispatch.h"
#include "utils/logger.h"
#include "utils/saturate.h"

namespace {

bool IsStorageRecord(const std::shared_ptr<StreamManagerProperty>& record) {
    return record->service_type == STREAM_SERVICE_STORAGE_RECORD;
}

}  // namespace

int StreamSession::OnPublish(int) { return 0; }

int StreamSession::OnPlay(int service_id) {
    std::shared_ptr<StreamManagerProperty> record = knownRecord(service_id);
    if (record == nullptr) return -1;
    const bool storage = IsStorageRecord(record);
    record.reset();
    if (!storage) return 0;
    // A playback unit opens the file of its start offset; otherwise the device opened the recording at the
    // start command and reads it once the server plays.
    if (vod_units_.Play(service_id) < 0) {
        DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_STORAGE_RECORD_START, 0.0);
    }
    return 0;
}

int StreamSession::OnPause(int service_id, int pause, double timestamp) {
    DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(
        service_id, pause != 0 ? OV_STORAGE_RECORD_PAUSE : OV_STORAGE_RECORD_UNPAUSE, timestamp);
    return 0;
}

int StreamSession::OnSeek(int service_id, double timestamp) {
    std::shared_ptr<StreamManagerProperty> record = knownRecord(service_id);
    if (record == nullptr) return -1;
    const bool storage = IsStorageRecord(record);
    // This relay's own thread runs here, so the relay outlives the call.
    RelayService* relay = record->relay_service;
    record.reset();
    StreamCheck::GetInstance()->SetSeekTimestamp(service_id, SaturateToUint32(timestamp));
    if (!storage) return 0;
    const int unit = vod_units_.Seek(service_id, timestamp / 1000);
    if (unit < 0) DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_STORAGE_RECORD_SEEK, timestamp);
    if (unit > 0 && relay != nullptr) relay->SendVodComplete();  // no recording at or after the position
    return 0;
}

int StreamSession::OnSetPlayParam(int service_id, int only_key_frame, double speed) {
    if (knownRecord(service_id) == nullptr) return -1;
    StreamCheck::GetInstance()->SetPlayParam(service_id, only_key_frame, speed);
    DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_STORAGE_RECORD_SET_PARAM, only_key_frame,
                                                           speed);
    return 0;
}
