// The process-wide owner of the streaming sessions. It joins the units that do the work: the stream
// commands, the session status changes, the frame routing, the relay server's playback commands and the
// group-of-picture requests, around one service-id registry that owns every session's relay service.
// The playback unit plugs in through a VodUnitFactory, the peer-to-peer module through P2pLink.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "biz/streaming/frame_router.h"
#include "biz/streaming/group_of_pictures.h"
#include "biz/streaming/p2p/crtc_handler.h"
#include "biz/streaming/p2p/p2p_link.h"
#include "biz/streaming/relay_playback.h"
#include "biz/streaming/relay_stream/relay_service_handler.h"
#include "biz/streaming/session_status.h"
#include "biz/streaming/stream_commands.h"
#include "biz/streaming/stream_manager.h"
#include "biz/streaming/vod/vod_units.h"
#include "biz/streaming/vod_mode.h"
#include "common/singleton.h"
#include "orvia_ipc.h"

enum DispatchPropertyType {
    DISPATCH_PROPERTY_TYPE_MQTT = 1,      // a cloud command
    DISPATCH_PROPERTY_TYPE_RELAY = 2,     // a relay service ended
    DISPATCH_PROPERTY_TYPE_RTC = 3,       // peer-to-peer availability changed
    DISPATCH_PROPERTY_TYPE_EXTERNAL = 4,  // not produced
};

class StreamSession : public Singleton<StreamSession>,
                      public RelayServiceHandler,
                      public CRTCHandler {
public:
    static constexpr unsigned kVodSupportDefault = StreamCommands::kVodSupportDefault;
    static constexpr unsigned kVodSupportMin = StreamCommands::kVodSupportMin;
    static constexpr unsigned kVodSupportMax = StreamCommands::kVodSupportMax;

    // Waits for a running task; tasks still queued for the deleted instance are dropped when they run.
    static void DestroyInstance();

    // Registers the cloud command handlers, the recording queries' among them. 0, or -1 when one was refused.
    int Init();
    // Ends every session: waits for running group-of-picture requests, then clears the registry (which stops
    // and destroys every relay service). Tasks queued before run as no-ops.
    void Destroy();
    void SetVodSupport(unsigned vod_support) { commands_.SetVodSupport(vod_support); }
    void SetVodMode(VodMode mode) { commands_.SetVodMode(mode); }
    // Plug-in points: the playback unit's factory (owned), the peer-to-peer module (shared, null for none).
    void SetVodUnitFactory(std::unique_ptr<VodUnitFactory> factory) { vod_units_.SetFactory(std::move(factory)); }
    void SetP2pLink(std::shared_ptr<P2pLink> link) { frames_.SetP2pLink(std::move(link)); }

    // Frames and configuration from the device program; see the public interface for the results.
    int DispatchSendConfig(int service_id, unsigned int bitrate_kbps, double duration,
                           const ov_video_param_s* video_param, const ov_audio_param_s* audio_param) {
        return frames_.DispatchSendConfig(service_id, bitrate_kbps, duration, video_param, audio_param);
    }
    int DispatchSendVideo(int service_id, ov_video_format_e format, unsigned char* buffer, unsigned int buffer_len,
                          int key_frame, unsigned int timestamp_ms) {
        return frames_.DispatchSendVideo(service_id, format, buffer, buffer_len, key_frame, timestamp_ms);
    }
    int DispatchSendAudio(int service_id, unsigned char* buffer, unsigned int buffer_len, unsigned int timestamp_ms) {
        return frames_.DispatchSendAudio(service_id, buffer, buffer_len, timestamp_ms);
    }
    int DispatchFileClose(int service_id, const char* filename) {
        return frames_.DispatchFileClose(service_id, filename);
    }
    int DispatchPreComplete(int service_id) { return frames_.DispatchPreComplete(service_id); }

    // CRTCHandler: peer-to-peer availability, queued; always 0.
    int OnStatus(bool available) override;

    // RelayServiceHandler: relayServiceOnStatus only queues; the others run on the relay's threads.
    int relayServiceOnStatus(int service_id) override;
    int OnPublish(int) override { return 0; }
    int OnPlay(int service_id) override { return playback_.OnPlay(service_id); }
    int OnPause(int service_id, int pause, double timestamp) override {
        return playback_.OnPause(service_id, pause, timestamp);
    }
    int OnSeek(int service_id, double timestamp) override { return playback_.OnSeek(service_id, timestamp); }
    int OnSetPlayParam(int service_id, int only_key_frame, double speed) override {
        return playback_.OnSetPlayParam(service_id, only_key_frame, speed);
    }

    // Message service handlers; arg is the session.
    static int onMessageDispatch(const std::string& key, const std::string& value, const std::string& id, void* arg);
    static int onStartP2pStreaming(const std::string& key, const std::string& value, const std::string& id,
                                   void* arg);
    static int onStreamGroupOfPictureInvoke(const std::string& topic, const std::string& value, void* arg);
    static int onSendMessageToDevInvoke(const std::string& topic, const std::string& value, void* arg);

private:
    friend struct SingletonTraits<StreamSession>;
    friend struct std::default_delete<StreamSession>;
    StreamSession();
    ~StreamSession() override;
    StreamSession(const StreamSession&) = delete;
    StreamSession& operator=(const StreamSession&) = delete;

    // Event task queue: work runs there one at a time, unless the session is gone or ended by then.
    using EventWork = std::function<void(StreamSession&)>;
    int queueEvent(DispatchPropertyType type, EventWork work);
    static void runEvent(StreamSession* session, DispatchPropertyType type, const EventWork& work);

    std::atomic<bool> init_{false};
    StreamManagerDelegate stream_check_events_;  // bound and unbound ids go to the stream check
    StreamManager stream_manager_;
    VodUnits vod_units_;
    StreamCommands commands_;
    SessionStatus status_;
    FrameRouter frames_;
    RelayPlayback playback_;
    GroupOfPictures group_of_pictures_;

    // Held while a queued task runs, so DestroyInstance never deletes the session under one.
    static std::mutex task_mutex_;
};
