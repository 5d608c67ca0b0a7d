// Status changes of the sessions, on the event task queue: a relay connection ended, or peer-to-peer
// viewers came or went. Each decides whether the device keeps streaming under the id.
#pragma once

#include "biz/streaming/stream_manager.h"
#include "biz/streaming/vod/vod_units.h"

class SessionStatus {
public:
    // Both must outlive this object.
    SessionStatus(StreamManager& registry, VodUnits& vod_units);

    // The relay service of the id ended its connection. 0, or -1 when the id was handled already.
    int relayServiceOnStatusProcess(int service_id);
    // Whether at least one peer-to-peer viewer wants the live stream. 0, or -1 when nothing changed.
    int crtcOnStatusProcess(bool available);

private:
    int p2pAvailable();
    int p2pGone();
    // Tells the device to stop and lets the id go, with its relay service and playback unit.
    void endSession(int service_id);

    StreamManager& registry_;
    VodUnits& vod_units_;
};
