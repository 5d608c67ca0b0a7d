/*
 * Forwards the PlaybackDevice calls to the device dispatch singleton. The record query asks for
 * every recording of any type in the range, and file playback maps to starting, seeking and
 * stopping the device's push stream.
 */
#include "biz/streaming/vod/dispatch_playback_device.h"

#include "biz/user_interface/device_dispatch.h"

namespace {

constexpr int kAllRecordings = -1;
constexpr int kAnyRecordType = OV_STORAGE_RECORD_ANY;

}  // namespace

DispatchPlaybackDevice& DispatchPlaybackDevice::Get() {
    // A function-local static, built once on first use.
    static DispatchPlaybackDevice device;
    return device;
}

int DispatchPlaybackDevice::QueryRecords(uint32_t begin, uint32_t end, const std::string& id,
                                         ov_query_storage_record_response_cb on_complete) {
    return DeviceDispatch::GetInstance()->QueryStorageRecord(begin, end, kAllRecordings, kAnyRecordType, id,
                                                             on_complete);
}

void DispatchPlaybackDevice::PlayFile(int service_id, const ov_stream_param_s& param) {
    DeviceDispatch* device = DeviceDispatch::GetInstance();
    // The stream is set up on the file before the start command is queued behind it.
    device->StartPushStreamingAsync(service_id, OV_STREAM_CMD_STORAGE_RECORD_BY_FILE, &param);
    device->OnPushStreamingCmdAsync(service_id, OV_STORAGE_RECORD_START, 0.0);
}

void DispatchPlaybackDevice::SeekInFile(int service_id, double offset_ms) {
    DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_STORAGE_RECORD_SEEK, offset_ms);
}

void DispatchPlaybackDevice::StopFile(int service_id) {
    DeviceDispatch::GetInstance()->StopPushStreamingAsync(service_id);
}
