// The playback unit's device side on top of the device dispatch, which queues every call but the query.
#pragma once

#include "biz/streaming/vod/playback_device.h"

class DispatchPlaybackDevice : public PlaybackDevice {
public:
    // Stateless: one instance serves every unit.
    static DispatchPlaybackDevice& Get();

    int QueryRecords(uint32_t begin, uint32_t end, const std::string& id,
                     ov_query_storage_record_response_cb on_complete) override;
    void PlayFile(int service_id, const ov_stream_param_s& param) override;
    void SeekInFile(int service_id, double offset_ms) override;
    void StopFile(int service_id) override;
};
