// The device program's stream configuration, frames and recording notifications, routed by service id to
// whatever serves it: the relay service, the peer-to-peer module, or both. Runs on the device program's
// frame threads.
#pragma once

#include <atomic>
#include <memory>

#include "biz/streaming/p2p/p2p_link.h"
#include "biz/streaming/stream_configs.h"
#include "biz/streaming/stream_manager.h"
#include "biz/streaming/vod/vod_units.h"
#include "orvia_ipc.h"

class RelayService;

class FrameRouter {
public:
    // All must outlive this object; open tells whether the stream session takes frames.
    FrameRouter(StreamManager& registry, VodUnits& vod_units, const std::atomic<bool>& open);

    // The peer-to-peer module fed with the live frames of ids its viewers share; null when there is none.
    // A frame thread holds its own reference for the call, so the module outlives a release meanwhile.
    void SetP2pLink(std::shared_ptr<P2pLink> link) { std::atomic_store(&p2p_link_, std::move(link)); }
    std::shared_ptr<P2pLink> p2p_link() const { return std::atomic_load(&p2p_link_); }

    int DispatchSendConfig(int service_id, unsigned int bitrate_kbps, double duration,
                           const ov_video_param_s* video_param, const ov_audio_param_s* audio_param);
    int DispatchSendVideo(int service_id, ov_video_format_e format, unsigned char* buffer, unsigned int buffer_len,
                          int key_frame, unsigned int timestamp_ms);
    int DispatchSendAudio(int service_id, unsigned char* buffer, unsigned int buffer_len, unsigned int timestamp_ms);
    int DispatchFileClose(int service_id, const char* filename);
    int DispatchPreComplete(int service_id);

private:
    // Who takes one id's configuration and frames.
    struct Route {
        std::shared_ptr<StreamManagerProperty> record;
        std::shared_ptr<RelayService> relay;
        std::shared_ptr<P2pLink> p2p;
    };
    // false, after logging why, when nothing takes them.
    bool routeOf(int service_id, Route* route) const;
    // Hands the module the id's last configuration when its viewers lack one, then the frame.
    void sendToP2p(int service_id, P2pLink& p2p, const P2pFrame& frame);
    // What the device hears of a frame: only a refused frame reaches it, a relay error is the relay's.
    static int FrameResult(int relay_result);

    StreamManager& registry_;
    VodUnits& vod_units_;
    const std::atomic<bool>& open_;
    StreamConfigs configs_;
    std::shared_ptr<P2pLink> p2p_link_;  // only through std::atomic_load/atomic_store
};
