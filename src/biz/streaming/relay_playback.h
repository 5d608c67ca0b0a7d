// The relay server's playback commands, reported by a relay service from its threads, passed on to the
// device program or to the playback unit. The record is only looked at, never kept: a relay thread must
// not be the one that lets its own relay service go.
#pragma once

#include "biz/streaming/stream_manager.h"
#include "biz/streaming/vod/vod_units.h"

void MarkVodComplete(const StreamManager& registry, int service_id);

class RelayPlayback {
public:
    // Both must outlive this object.
    RelayPlayback(StreamManager& registry, VodUnits& vod_units);

    int OnPlay(int service_id);
    int OnPause(int service_id, int pause, double timestamp);
    int OnSeek(int service_id, double timestamp);
    int OnSetPlayParam(int service_id, int only_key_frame, double speed);

private:
    StreamManager& registry_;
    VodUnits& vod_units_;
};
