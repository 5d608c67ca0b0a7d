/*
 * Implements P2pLink over the peer-connection facade, with one CRTCUnit per viewer connection held
 * in units_ by connection id under units_mutex_. The facade's static callbacks find the object
 * through s_instance and add, connect, time out or delete units. Viewer data messages start or
 * stop streaming per unit, and CheckStatusLocked tells the CRTCHandler whether any connected unit
 * wants the stream. Frames go through SendFrame to every unit on the matching channel and stream,
 * once a configuration is set. A service thread started by StartService sends heartbeats and
 * removes stale units, sleeping while no viewer exists; StopService ends the thread, shuts the
 * facade down and drops every unit.
 */
#include "biz/streaming/p2p/rtcMdl.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "biz/streaming/p2p/rtc_log_level.h"
#include "biz/streaming/p2p/rtc_signal.h"
#include "biz/streaming/p2p/viewer_text.h"
#include "biz/user_interface/message_service.h"
#include "utils/logger.h"
#include "utils/ov_hal.h"

namespace {

constexpr const char* kDownstreamTopic = "/vision/p2p/dev/data/downstream";
constexpr int kMaxBitRate = 4096000;
// Passed to Init as the facade's max_count.
constexpr int kMaxViewers = 4;
// A frame sent on this channel reaches units on any channel.
constexpr int kAllChannels = 128;
// While viewers exist the service thread makes a pass this often, so a timed-out one goes within a tick.
constexpr std::chrono::milliseconds kPassInterval{50};
// A viewer not connected this long after its offer is dropped.
constexpr int64_t kConnectTimeOutMs = 5000;
// Compared against clock_ readings, which are in milliseconds.
constexpr int64_t kHeartBeatIntervalMs = 30000;

// Any type other than 1 and 3 is reported as "Direct".
const char* P2pTypeText(int connect_type) {
    if (connect_type == 1) return "NAT";
    if (connect_type == 3) return "IPV6";
    return "Direct";
}

PeerConnEncodedFrame EncodedFrameFor(const P2pFrame& frame) {
    PeerConnEncodedFrame encoded;
    // Zeroing means every field not set here starts at 0, including the audio fields that
    // ApplyConnectProperty fills only on audio frames.
    std::memset(&encoded, 0, sizeof encoded);
    encoded.frameType = frame.video ? FrameType_Video : FrameType_Audio;
    encoded.videoType = frame.key_frame ? VIDEO_I_FRAME_1 : VIDEO_P_FRAME_1;
    // An audio frame's codec is the configured one; SendFrame puts it in.
    encoded.encType = !frame.video ? ENCODE_G711A : frame.format == OV_VIDEO_FORMAT_H265 ? ENCODE_H265 : ENCODE_H264;
    encoded.buffer = const_cast<unsigned char*>(frame.buffer);  // only read, during the call
    encoded.dataLen = static_cast<int>(frame.buffer_len);
    encoded.fscale = 1.0f;
    encoded.capTimeMs = frame.timestamp_ms;
    return encoded;
}

template <size_t N>
void CopyText(char (&to)[N], const std::string& from) {
    // snprintf truncates and always terminates the field; copying into a char[8] keeps at most 7
    // characters.
    std::snprintf(to, N, "%s", from.c_str());
}

}  // namespace

// The facade callbacks read s_instance without a lock. s_owner owns the object and changes only
// under s_signal_mutex.
std::atomic<CRTCMdl*> CRTCMdl::s_instance{nullptr};
std::shared_ptr<CRTCMdl> CRTCMdl::s_owner;
std::mutex CRTCMdl::s_signal_mutex;

CRTCMdl* CRTCMdl::Instance() {
    return Instance(MakeFacadePort(), [] { return static_cast<int64_t>(ratelimit::SteadyNowMs()); });
}

// Only the first call creates the object. Later calls return the existing one, and the port and
// clock passed to them are destroyed when the call returns.
CRTCMdl* CRTCMdl::Instance(std::unique_ptr<PeerConnPort> port, Clock clock) {
    std::lock_guard<std::mutex> lock(s_signal_mutex);
    if (s_owner == nullptr) {
        s_owner.reset(new CRTCMdl(std::move(port), std::move(clock)));
        s_instance = s_owner.get();
    }
    return s_instance;
}

// The returned reference keeps the object alive past Uninstance for as long as the holder keeps
// it.
std::shared_ptr<CRTCMdl> CRTCMdl::Shared() {
    std::lock_guard<std::mutex> lock(s_signal_mutex);
    return s_owner;
}

void CRTCMdl::Uninstance() {
    std::shared_ptr<CRTCMdl> released;  // let go after the lock, here or by the last frame thread holding it
    {
        // The downstream handler stays registered: it must not reach a released instance.
        std::lock_guard<std::mutex> lock(s_signal_mutex);
        // Cleared first, so callbacks that load s_instance from now on see null and return.
        s_instance = nullptr;
        released = std::move(s_owner);
    }
}

CRTCMdl::CRTCMdl(std::unique_ptr<PeerConnPort> port, Clock clock) : port_(std::move(port)), clock_(std::move(clock)) {}

CRTCMdl::~CRTCMdl() {
    if (running_) StopService();
}

int CRTCMdl::StartService(char* uuid, int total_channel, CRTCHandler* handler) {
    if (running_) {
        LOGE("Service is already exist");
        return -1;
    }
    // The handler is registered before the thread starts; it reaches this object only through
    // s_instance.
    MessageService::GetInstance()->RegisterOrviaHandler(kDownstreamTopic, OnP2PMsgRecv, nullptr);
    running_ = true;
    not_really_quit_ = true;
    // running_ and not_really_quit_ are set before the thread starts, so its loop runs and
    // StopService waits for its exit.
    const int ret = OV_HAL_ThreadCreate(&event_thread_handler_, RTCServiceThread, this, nullptr, nullptr);
    if (ret != 0) {
        LOGE("Service thread create failed, error = %d", ret);
        running_ = false;
        not_really_quit_ = false;
        event_thread_handler_ = nullptr;
        return -1;
    }
    // If the thread cannot be created, the method returns before this point and the handler and
    // facade are never set up.
    crtc_handler_ = handler;
    _peerConn_callback callbacks = {OnConnect, OnSuccessConnect, OnDisconnect, OnMessage, OnAVRecv,
                                    OnDataRecv, OnSignalData, nullptr, OnLogMessage};
    port_->Init(uuid, &callbacks, kMaxBitRate, total_channel, kMaxViewers);
    LOGI("Start rtc service");
    return 0;
}

int CRTCMdl::StopService() {
    {
        // Setting the flag under the lock closes the gap between the service thread's predicate
        // check and its wait.
        std::lock_guard<std::mutex> lock(units_mutex_);  // so a service thread about to wait sees it
        running_ = false;
    }
    pass_wake_.notify_all();
    LOGD("Wait for thread quit start");
    while (not_really_quit_) OV_HAL_SleepMs(20);
    LOGD("Wait for thread quit stop");
    // The handle is deleted only after the loop has reported its exit.
    if (event_thread_handler_ != nullptr) {
        LOGD("Start delete thread");
        OV_HAL_ThreadDelete(event_thread_handler_);
        LOGD("Stop delete thread");
        event_thread_handler_ = nullptr;
    }
    // The facade exits only after the thread is gone, so no pass still uses the port.
    port_->Exit();
    crtc_handler_ = nullptr;
    std::lock_guard<std::mutex> lock(units_mutex_);
    // The facade is gone: the viewers it served are gone with it.
    units_.clear();
    // The next viewer needs a configuration again before any frame goes out.
    connect_property_set_ = false;
    LOGI("Stop rtc manager");
    return 0;
}

void CRTCMdl::StartNewConnection(const CRTCRequestProperty& request) {
    _PeerConnConfig config;
    std::memset(&config, 0, sizeof config);
    CopyText(config.stun_server, request.stun_ip);
    config.stun_port = request.stun_port;
    CopyText(config.stun_key, request.stun_key);
    CopyText(config.session, request.session);
    port_->SetConfig(0, &config);
}

void CRTCMdl::SetConnectionProperty(unsigned int bitrate_kbps, const ov_video_param_s& video,
                                    const ov_audio_param_s& audio) {
    SetConnectionProperty(ConnectPropertyFor(bitrate_kbps, video, audio));
}

void CRTCMdl::SetConnectionProperty(const ConnectProperty& property) {
    std::lock_guard<std::mutex> lock(units_mutex_);
    // Written under units_mutex_ because SendFrameLocked reads it under the same lock.
    connect_property_ = property;
    connect_property_set_ = true;
}

void CRTCMdl::SendFrame(const P2pFrame& frame) {
    PeerConnEncodedFrame encoded = EncodedFrameFor(frame);
    SendFrame(0, 0, &encoded);
}

int CRTCMdl::SendFrame(int channel, int nStream, PeerConnEncodedFrame* frame) {
    // Before any configuration, frames are dropped but still return 0, and
    // unconfigured_frame_limiter_ limits how often the error is logged.
    if (!connect_property_set_) {
        if (std::optional<uint64_t> held = unconfigured_frame_limiter_.Admit(0)) {
            LOGE("Send config before add data%s", ratelimit::HeldBackNote(*held).c_str());
        }
        return 0;
    }
    std::lock_guard<std::mutex> lock(units_mutex_);
    for (auto& entry : units_) {
        CRTCUnit& unit = *entry.second;
        // A unit on channel 0 and stream 0 takes frames sent on channel 0 or 128 with stream 0. A
        // unit on stream 1 gets nothing from SendFrame(const P2pFrame&), which always sends on 0,
        // 0.
        if ((channel == kAllChannels || channel == unit.channel_) && nStream == unit.stream_) {
            SendFrameLocked(unit, channel, frame);
        }
    }
    return 0;
}

void CRTCMdl::SendFrameLocked(CRTCUnit& unit, int channel, PeerConnEncodedFrame* frame) {
    // The same frame is stamped again for each matching unit, and the result is identical each
    // time.
    ApplyConnectProperty(connect_property_, frame);
    // The packet store is enabled once per unit, on its first frame, and sized from the bitrate at
    // that moment; later bitrate changes do not resize it.
    if (!unit.set_store_packets_) {
        port_->SetStorePacketsStatus(unit.connId_, 0, true, StoreCapacity(connect_property_.bitrate_kbps));
        unit.set_store_packets_ = true;
    }
    port_->SendFrame(unit.connId_, channel, frame);
}

void CRTCMdl::StopConnection(int connId) {
    LOGD("force stop: %d", connId);
    // The unit is removed first. If Close leads to OnDisconnect, delUnit then finds nothing and
    // sends no second status.
    delUnit(connId);
    port_->Close(connId, 0);
}

int CRTCMdl::SetLogLevel(ov_log_level_e level) {
    const RTC_LOG_LEVEL rtc_level = RtcLogLevelFor(level);
    LOGD("Kor_peerConn_setLogLevel: %d", static_cast<int>(rtc_level));
    port_->SetLogLevel(rtc_level);
    return 0;
}

void CRTCMdl::CheckStatus() {
    std::lock_guard<std::mutex> lock(units_mutex_);
    CheckStatusLocked();
}

void CRTCMdl::CheckStatusLocked() {
    // Once StopService has cleared the handler, no status is sent.
    CRTCHandler* handler = crtc_handler_;
    if (handler == nullptr) return;
    bool available = false;
    for (const auto& entry : units_) {
        // The stream is wanted when at least one unit is both connected and started.
        available = available || (entry.second->connect_ok_ && entry.second->start_streaming_);
    }
    // The next viewer needs fresh stream parameters.
    if (units_.empty()) connect_property_set_ = false;
    handler->OnStatus(available);
}

void* CRTCMdl::RTCServiceThread(void* arg) {
    CRTCMdl* self = static_cast<CRTCMdl*>(arg);
    LOGD("RTCServiceThread start");
    while (self->running_) {
        self->HeartBeat();
        self->WaitForNextPass();
    }
    // This tells StopService that the loop has ended.
    self->not_really_quit_ = false;
    LOGI("RTC service thread quit");
    return nullptr;
}

void CRTCMdl::HeartBeat() {
    const int64_t now = clock_();
    // The first pass only sets the starting time, so the first heartbeat goes out 30000 ms later.
    if (lastHeartTime_ == 0) lastHeartTime_ = now;
    // Starting at 1000, a pass at 31000 is 30000 later, so it sends the heartbeats and restarts
    // the count from 31000.
    if (now - lastHeartTime_ >= kHeartBeatIntervalMs) {
        lastHeartTime_ = now;
        // One per viewer that is there to be kept: the last request's session may never have connected.
        for (const std::string& session : ConnectedSessions()) {
            SendViewerMessage("heartBeat", nullptr, session);
            LOGD("HeartBeat, session=%s\n", session.c_str());
        }
    }
    // Stale units are checked on every pass, not only when heartbeats go out.
    RemoveStaleUnits(now);
}

std::vector<std::string> CRTCMdl::ConnectedSessions() {
    std::vector<std::string> sessions;
    std::lock_guard<std::mutex> lock(units_mutex_);
    for (const auto& entry : units_) {
        const CRTCUnit& unit = *entry.second;
        // Two connections of one session get a single heartbeat.
        if (unit.connect_ok_ && std::find(sessions.begin(), sessions.end(), unit.uuid_) == sessions.end()) {
            sessions.push_back(unit.uuid_);
        }
    }
    return sessions;
}

// Without viewers a pass has nothing to do, so the thread sleeps until the first one comes: an idle
// camera is not woken 20 times a second.
void CRTCMdl::WaitForNextPass() {
    std::unique_lock<std::mutex> lock(units_mutex_);
    if (units_.empty()) {
        // With no viewers, only addUnit or StopService wakes this wait.
        pass_wake_.wait(lock, [this] { return !running_ || !units_.empty(); });
    } else {
        // With viewers, the thread wakes after 50 ms or at once on stop.
        pass_wake_.wait_for(lock, kPassInterval, [this] { return !running_; });
    }
}

void CRTCMdl::RemoveStaleUnits(int64_t now_ms) {
    std::lock_guard<std::mutex> lock(units_mutex_);
    for (auto it = units_.begin(); it != units_.end();) {
        const CRTCUnit& unit = *it->second;
        // A unit goes when it is still unconnected 5000 ms after creation, or when the facade
        // timed it out. One created at 10000 and unconnected at 15000 goes, while a connected one
        // stays until time_out_ is set.
        if (!((now_ms - unit.create_time_ >= kConnectTimeOutMs && !unit.connect_ok_) || unit.time_out_)) {
            ++it;
            continue;
        }
        LOGE("heartbeat or connect time out, erase it, connId=%d\n", unit.connId_);
        if (unit.time_out_) {
            // Only a facade time-out is reported to the monitor; a connect time-out is just
            // logged.
            ReportP2pMonitor(CONNECT_TIME_OUT, "heartbeat time out, session=" + unit.uuid_);
        }
        SendViewerMessage("p2pStop", "Direct", unit.uuid_);
        port_->Close(unit.connId_, 0);
        // The unit is kept alive until the end of this step, past the erase and the status report.
        std::unique_ptr<CRTCUnit> removed = std::move(it->second);
        it = units_.erase(it);
        // Status is reported once for each removed unit, with the lock held.
        CheckStatusLocked();
    }
}

void CRTCMdl::addUnit(int connId, const std::string& uuid) {
    LOGD("CRTCMdl::addUnit, id=%d, uuid=%s\n", connId, uuid.c_str());
    std::unique_ptr<CRTCUnit> unit(new CRTCUnit(connId, uuid, clock_()));
    {
        std::lock_guard<std::mutex> lock(units_mutex_);
        // A repeated connId replaces its earlier unit.
        units_[connId] = std::move(unit);
    }
    // Wakes a service thread that sleeps in WaitForNextPass because there were no viewers.
    pass_wake_.notify_all();
}

void CRTCMdl::delUnit(int connId) {
    LOGD("CRTCMdl::delUnit, id=%d\n", connId);
    std::lock_guard<std::mutex> lock(units_mutex_);
    // A viewer closed by the facade (its session offered again) may have been the one streaming.
    if (units_.erase(connId) != 0) CheckStatusLocked();
}

// By connection, not session: a session that offers again has a new connection while the old one closes.
void CRTCMdl::realPlay(int channel, int stream, int connId) {
    std::lock_guard<std::mutex> lock(units_mutex_);
    auto it = units_.find(connId);
    if (it == units_.end()) return;
    it->second->channel_ = channel;
    it->second->stream_ = stream;
}

void CRTCMdl::onConnectOk(int connId, const std::string& uuid) {
    LOGD("on connect ok, session id:%s", uuid.c_str());
    // Puts the connection on channel 0 and stream 0, the only pair SendFrame(const P2pFrame&)
    // serves.
    realPlay(0, 0, connId);
    bool wants_stream = false;
    {
        std::lock_guard<std::mutex> lock(units_mutex_);
        auto it = units_.find(connId);
        if (it != units_.end()) {
            it->second->connect_ok_ = true;
            wants_stream = it->second->start_streaming_;
        }
    }
    const int type = port_->GetConnectType(connId);
    LOGD("Kor_peerConn_getConnectType\xEF\xBC\x8C type=%d", type);
    SendViewerMessage("p2pConnected", P2pTypeText(type), uuid);
    // Status is sent here only when the viewer asked to stream before it connected; otherwise
    // StartStreaming sends it later.
    if (wants_stream) CheckStatus();
}

void CRTCMdl::onTimeOut(int connId) {
    std::lock_guard<std::mutex> lock(units_mutex_);
    auto it = units_.find(connId);
    if (it != units_.end()) it->second->time_out_ = true;
}

void CRTCMdl::StartStreaming(int connId) {
    std::unique_lock<std::mutex> lock(units_mutex_);
    auto it = units_.find(connId);
    if (it == units_.end()) return;
    const bool connected = it->second->connect_ok_;
    const bool started = it->second->start_streaming_;
    // Set even before the connection is up, so onConnectOk can report the status once it connects.
    it->second->start_streaming_ = true;
    if (started) {
        LOGD("CRTCMdl::StartStreaming, already start streaming");
        return;
    }
    if (!connected) {
        LOGD("CRTCMdl::StartStreaming, device not connect, wait");
        return;
    }
    CheckStatusLocked();
}

void CRTCMdl::StopStreaming(int connId) {
    std::lock_guard<std::mutex> lock(units_mutex_);
    auto it = units_.find(connId);
    if (it == units_.end()) return;
    it->second->start_streaming_ = false;
    // Status is reported even when the flag was already false.
    CheckStatusLocked();
}

void CRTCMdl::onViewerMessage(int connId, const std::string& type, const std::string& session) {
    if (type == "StartP2PStreaming") {
        SendViewerMessage("p2pStarted", "Direct", session);
    } else if (type == "stopP2p") {
        SendViewerMessage("p2pStopped", "Direct", session);
        port_->Close(connId, 0);
        delUnit(connId);
    } else if (type == "startStreaming") {
        StartStreaming(connId);
    } else if (type == "stopStreaming") {
        StopStreaming(connId);
    }
}

// A frame request from a viewer sends the status again, at most once per limiter window, and the
// session answers that status by asking a running stream for a key frame.
void CRTCMdl::ForceIFrame() {
    // Each PLI or FIR of a lossy viewer arrives here too; the device makes one I-frame per window.
    if (i_frame_limiter_.Admit(0)) CheckStatus();
}

void CRTCMdl::OnConnect(int connId, int, char* uuid) {
    // Each static callback loads s_instance and does nothing when it is null; a null uuid becomes
    // an empty string.
    if (CRTCMdl* self = s_instance) self->addUnit(connId, uuid != nullptr ? uuid : "");
}

void CRTCMdl::OnSuccessConnect(int connId, int, char* uuid) {
    if (CRTCMdl* self = s_instance) self->onConnectOk(connId, uuid != nullptr ? uuid : "");
}

void CRTCMdl::OnDisconnect(int connId, int) {
    if (CRTCMdl* self = s_instance) self->delUnit(connId);
}

void CRTCMdl::OnMessage(int connId, int, RTC_MESSAGE_TYPE type, char* message) {
    CRTCMdl* self = s_instance;
    if (self == nullptr) return;
    if (type == EVENT_TIME_OUT) {
        self->onTimeOut(connId);
    } else if (type == EVENT_LIMIT) {
        ReportP2pMonitor(CONNECT_LIMITED, message != nullptr ? message : "");
    }
}

// Audio and video from viewers are ignored.
void CRTCMdl::OnAVRecv(int, int, char*, int) {}

void CRTCMdl::OnDataRecv(int connId, int, char* data, int len) {
    CRTCMdl* self = s_instance;
    if (self == nullptr) return;
    LOGD("OnDataRecv, len=%d", len);
    const ViewerText text = ParseViewerText(data, len);
    switch (text.kind) {
        case ViewerTextKind::kForceIFrame: self->ForceIFrame(); break;
        case ViewerTextKind::kMessage:
            // strnlen limits the logged text to len bytes, even when data has no terminator.
            LOGD("OnDataRecv, message=%s", std::string(data, strnlen(data, static_cast<size_t>(len))).c_str());
            self->onViewerMessage(connId, text.message_type, text.session_id);
            break;
        default: break;
    }
}

void CRTCMdl::OnSignalData(int, char*, char* data, int len) {
    if (data == nullptr || len <= 0) return;
    // Parsing uses the explicit length, so data need not be terminated. Text that does not parse
    // is dropped.
    cJSON* params = cJSON_ParseWithLength(data, static_cast<size_t>(len));
    if (params != nullptr) SendSignal(params);
}

void CRTCMdl::OnLogMessage(int severity, const char* file, int line, const char* text) {
    // The stack's text may hold "%": it is data, never a format.
    g_logger_cb(SdkLogLevelFor(severity), file != nullptr ? file : "", line, "%s", text != nullptr ? text : "");
}

int CRTCMdl::OnP2PMsgRecv(const std::string&, const std::string& payload, void*) {
    // This callback alone takes s_signal_mutex, so Uninstance cannot release the object while
    // HandleSignalMsg runs.
    std::lock_guard<std::mutex> lock(s_signal_mutex);
    CRTCMdl* self = s_instance;
    if (self == nullptr) return -1;
    // The copy gives the facade a writable, terminated buffer that lives until the call returns.
    std::string text = payload;  // the facade takes a writable text
    return self->port_->HandleSignalMsg(0, &text[0]);
}
