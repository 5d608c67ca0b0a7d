// The SDK side of peer-to-peer viewing: one unit per viewer connection on the peer-connection facade, the
// signalling heart beat and stale-viewer removal, the viewers' text protocol and the live frames to them.
// A process-wide instance, shared with the frame router: a frame thread inside SendFrame keeps it alive when
// ov_destroy releases it meanwhile. The facade calls back from its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "biz/streaming/p2p/connect_property.h"
#include "biz/streaming/p2p/crtc_handler.h"
#include "biz/streaming/p2p/p2p_link.h"
#include "biz/streaming/p2p/peer_conn_port.h"
#include "rate_limiter/rate_limiter.h"

// One viewer connection; guarded by the module's units_mutex_.
struct CRTCUnit {
    CRTCUnit(int conn_id, std::string uuid, int64_t now_ms)
        : connId_(conn_id), create_time_(now_ms), uuid_(std::move(uuid)) {}
    int connId_;
    int channel_ = -1;
    int stream_ = -1;
    int64_t create_time_;  // monotonic ms
    bool connect_ok_ = false;
    bool time_out_ = false;
    bool start_streaming_ = false;
    bool set_store_packets_ = false;
    std::string uuid_;
};

class CRTCMdl : public P2pLink {
public:
    // Monotonic milliseconds: ages survive the wall clock being set (NTP at boot, a user).
    using Clock = std::function<int64_t()>;
    enum MonitorNum { CONNECT_TIME_OUT = 0, CONNECT_LIMITED = 1 };

    static CRTCMdl* Instance();
    // The instance on the given facade and clock, when none exists yet; otherwise the existing one.
    static CRTCMdl* Instance(std::unique_ptr<PeerConnPort> port, Clock clock);
    // The instance to hold while using it from another thread; null when there is none.
    static std::shared_ptr<CRTCMdl> Shared();
    static bool HasInstance() { return s_instance != nullptr; }
    // Drops the process-wide reference; the instance goes with the last holder.
    static void Uninstance();
    ~CRTCMdl() override;

    int StartService(char* uuid, int total_channel, CRTCHandler* handler);
    int StopService();

    void StartNewConnection(const CRTCRequestProperty& request) override;
    void SetConnectionProperty(unsigned int bitrate_kbps, const ov_video_param_s& video,
                               const ov_audio_param_s& audio) override;
    void SetConnectionProperty(const ConnectProperty& property);
    bool HasConnectionProperty() const override { return connect_property_set_; }
    void SendFrame(const P2pFrame& frame) override;
    int SendFrame(int channel, int nStream, PeerConnEncodedFrame* frame);
    void StopConnection(int connId);
    int SetLogLevel(ov_log_level_e level);
    void CheckStatus();

private:
    CRTCMdl(std::unique_ptr<PeerConnPort> port, Clock clock);
    CRTCMdl(const CRTCMdl&) = delete;
    CRTCMdl& operator=(const CRTCMdl&) = delete;

    // Facade callbacks.
    static void OnConnect(int connId, int dev_id, char* uuid);
    static void OnSuccessConnect(int connId, int dev_id, char* uuid);
    static void OnDisconnect(int connId, int dev_id);
    static void OnMessage(int connId, int dev_id, RTC_MESSAGE_TYPE type, char* message);
    static void OnAVRecv(int connId, int dev_id, char* data, int len);
    static void OnDataRecv(int connId, int dev_id, char* data, int len);
    static void OnSignalData(int dev_id, char* uuid, char* data, int len);
    static void OnLogMessage(int severity, const char* file, int line, const char* text);
    static int OnP2PMsgRecv(const std::string& topic, const std::string& payload, void* arg);
    static void* RTCServiceThread(void* arg);

    void HeartBeat();
    void WaitForNextPass();
    void RemoveStaleUnits(int64_t now_ms);
    void addUnit(int connId, const std::string& uuid);
    void delUnit(int connId);
    void onConnectOk(int connId, const std::string& uuid);
    // The sessions of the connected viewers, each once.
    std::vector<std::string> ConnectedSessions();
    void onTimeOut(int connId);
    void onViewerMessage(int connId, const std::string& type, const std::string& session);
    void StartStreaming(int connId);
    void StopStreaming(int connId);
    void ForceIFrame();
    void realPlay(int channel, int stream, int connId);
    // Status evaluation with units_mutex_ already held.
    void CheckStatusLocked();
    void SendFrameLocked(CRTCUnit& unit, int channel, PeerConnEncodedFrame* frame);

    // s_instance is s_owner's pointer, read without a lock by the facade's callbacks, which end before
    // Uninstance (StopService waits for the facade).
    static std::atomic<CRTCMdl*> s_instance;
    static std::shared_ptr<CRTCMdl> s_owner;
    // Guards s_owner; held by the downstream handler while it uses the instance, and by Uninstance.
    static std::mutex s_signal_mutex;

    const std::unique_ptr<PeerConnPort> port_;
    const Clock clock_;
    std::atomic<CRTCHandler*> crtc_handler_{nullptr};
    void* event_thread_handler_ = nullptr;
    int64_t lastHeartTime_ = 0;  // monotonic ms; service thread only
    std::atomic<bool> running_{false};
    std::atomic<bool> not_really_quit_{false};
    std::atomic<bool> connect_property_set_{false};
    ratelimit::RateLimiter i_frame_limiter_;
    ratelimit::RateLimiter unconfigured_frame_limiter_;

    std::mutex units_mutex_;
    std::condition_variable pass_wake_;  // with units_mutex_: the first viewer came, or the service stops
    std::map<int, std::unique_ptr<CRTCUnit>> units_;
    ConnectProperty connect_property_;
};
