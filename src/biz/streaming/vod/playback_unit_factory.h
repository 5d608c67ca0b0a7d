// Plays a playback by time of recording files through a PlaybackUnit: the stream session's vod units are
// made here once the SDK starts.
#pragma once

#include "biz/streaming/vod/playback_device.h"
#include "biz/streaming/vod/vod_unit.h"

class PlaybackUnitFactory : public VodUnitFactory {
public:
    // device outlives every unit made here.
    explicit PlaybackUnitFactory(PlaybackDevice& device);

    std::unique_ptr<VodUnit> Create(int service_id, uint32_t begin_time, uint32_t end_time,
                                    uint32_t seek) override;

private:
    PlaybackDevice& device_;
};
