// The process-wide owner of the streaming sessions: turns the cloud's stream commands into relay pushes and
// device streams, routes the device's configuration and frames by service id, and passes the relay
// server's playback commands on to the device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "biz/streaming/relay_stream/relay_service.h"
#include "biz/streaming/relay_stream/relay_service_handler.h"
#include "biz/streaming/stream_command_payload.h"
#include "biz/streaming/stream_manager.h"
#include "biz/streaming/vod/playback_units.h"
#include "biz/streaming/vod_mode.h"
#include "orvia_ipc.h"

enum DispatchPropertyType {
    DISPATCH_PROPERTY_TYPE_MQTT = 1,      // a cloud command
    DISPATCH_PROPERTY_TYPE_RELAY = 2,     // a relay service ended
    DISPATCH_PROPERTY_TYPE_RTC = 3,       // peer-to-peer availability changed
    DISPATCH_PROPERTY_TYPE_EXTERNAL = 4,  // not produced
};

class StreamSession;
struct SessionKind;

// One task of the event task queue; owned by the queued task and deleted by its recycle step.
struct DispatchProperty {
    int type = 0;
    int service_id = 0;
    bool available = false;
    StreamSession* arg = nullptr;
    std::string key;    // command name
    std::string value;  // command payload
    std::string id;     // cloud message id
};

class StreamSession : public RelayServiceHandler, private StreamManagerDelegate {
public:
    static constexpr unsigned kVodSupportDefault = 1;
    static constexpr unsigned kVodSupportMin = 1;
    static constexpr unsigned kVodSupportMax = 8;

    static StreamSession* GetInstance();
    // Whether the instance exists, without creating it.
    static bool HasInstance();
    // Tasks still queued for the deleted instance are dropped when they run.
    static void DestroyInstance();

    // Registers the cloud command handlers, the recording queries' among them. 0, or -1 when one was refused.
    int Init();
    // Ends every session: waits for running group-of-picture requests, then clears the registry (which stops
    // and destroys every relay service). Tasks queued before run as no-ops.
    void Destroy();
    void SetVodSupport(unsigned vod_support);
    void SetVodMode(VodMode mode);

    // Frames and configuration from the device program; see the public interface for the results.
    int DispatchSendConfig(int service_id, unsigned int bitrate_kbps, double duration,
                           const ov_video_param_s* video_param, const ov_audio_param_s* audio_param);
    int DispatchSendVideo(int service_id, ov_video_format_e format, unsigned char* buffer, unsigned int buffer_len,
                          int key_frame, unsigned int timestamp_ms);
    int DispatchSendAudio(int service_id, unsigned char* buffer, unsigned int buffer_len, unsigned int timestamp_ms);
    int DispatchFileClose(int service_id, const char* filename);
    int DispatchPreComplete(int service_id);

    // Peer-to-peer availability from the P2P module: queued, always 0.
    int OnStatus(bool available);

    // RelayServiceHandler: relayServiceOnStatus only queues; the others run on the relay's threads.
    int relayServiceOnStatus(int service_id) override;
    int OnPublish(int service_id) override;
    int OnPlay(int service_id) override;
    int OnPause(int service_id, int pause, double timestamp) override;
    int OnSeek(int service_id, double timestamp) override;
    int OnSetPlayParam(int service_id, int only_key_frame, double speed) override;

    // Message service handlers; arg is the session.
    static int onMessageDispatch(const std::string& key, const std::string& value, const std::string& id, void* arg);
    static int onStartP2pStreaming(const std::string& key, const std::string& value, const std::string& id,
                                   void* arg);
    static int onStreamGroupOfPictureInvoke(const std::string& topic, const std::string& value, void* arg);
    static int onSendMessageToDevInvoke(const std::string& topic, const std::string& value, void* arg);

private:
    StreamSession();
    ~StreamSession() override;
    StreamSession(const StreamSession&) = delete;
    StreamSession& operator=(const StreamSession&) = delete;

    // Event task queue.
    int addTask(std::unique_ptr<DispatchProperty> entity);
    void addStatusTask(DispatchPropertyType type, int service_id, bool available);
    static void process(void* entity);
    static void recycle(void* entity);
    void runCommand(const DispatchProperty& entity);

    // Commands, on the event task queue.
    int onStartPushStream(const std::string& key, const std::string& value, const std::string& id);
    int onStopPushStream(const std::string& key, const std::string& value, const std::string& id);
    int onStartVod(const std::string& key, const std::string& value, const std::string& id);
    int onStartVodByTime(const std::string& key, const std::string& value, const std::string& id);
    int onStopVod(const std::string& key, const std::string& value, const std::string& id);
    int startNewPush(const PushCommand& command, const SessionKind& kind, const std::string& url);
    int attachRelayToRtcSession(int service_id, const PushCommand& command, const SessionKind& kind,
                                const std::string& url);
    int admitStorageRecord();
    int bindStorageRecord(RelayService** relay, int* service_id);
    int startStorageRecord(RelayService* relay, int service_id, const StreamCipher& cipher, const std::string& url);

    // Status changes, on the event task queue.
    int crtcOnStatusProcess(bool available);
    int relayServiceOnStatusProcess(int service_id);

    // Group of pictures, on a pool worker.
    static void groupOfPictureJob(void* arg);
    void addStreamGroupOfPicture(int action, int stream_type, int duration, double gop);
    // Sleeps up to ms; false when the session is being destroyed.
    bool waitWhileInit(int ms);
    // Clears init_, wakes the running requests and waits until none is left.
    void waitForGroupOfPictures();

    // Relay services: the registry's records name them, this table owns them, so a frame thread that took
    // one keeps it alive even after its record let it go.
    RelayService* createRelayService();
    std::shared_ptr<RelayService> relayOf(const StreamManagerProperty& record) const;
    // The record of a known id, or null after "Service id is not exist, service_id = %d".
    std::shared_ptr<StreamManagerProperty> knownRecord(int service_id) const;
    // The relay service that takes the id's configuration and frames, or null after logging why.
    std::shared_ptr<RelayService> dispatchRelay(int service_id) const;

    void DestroyRelayService(RelayService* relay_service) override;

    std::atomic<bool> init_{false};
    mutable std::mutex relays_mutex_;
    std::map<RelayService*, std::shared_ptr<RelayService>> relays_;
    std::unique_ptr<StreamManager> stream_manager_;
    std::atomic<unsigned> vod_support_{kVodSupportDefault};
    std::atomic<VodMode> vod_mode_{VOD_MODE_UTC};
    // Playback units of the playbacks by time in VOD_MODE_UTC_TO_NAME, under their own lock.
    PlaybackUnits vod_units_;
    // Running group-of-picture requests; Destroy wakes them and waits for them.
    std::mutex gop_mutex_;
    std::condition_variable gop_cond_;
    int gop_jobs_ = 0;

    static std::mutex instance_mutex_;
    static std::atomic<StreamSession*> instance_;
    // Held while a queued task runs, so DestroyInstance never deletes the session under one.
    static std::mutex task_mutex_;
};
