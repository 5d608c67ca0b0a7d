// One intercom connection: the device's audio goes out and the viewer's audio comes in on one RTMP
// publishing connection, worked by three pool workers (send, read, asynchronous read).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "biz/streaming/session_monitor.h"
#include "biz/streaming/session_state.h"
#include "biz/streaming/voice_stream/voice_audio_inbox.h"
#include "common/ring_buffer.h"
#include "common/wake_signal.h"
#include "common/worker_group.h"
#include "orvia_ipc.h"
#include "rtmp/rtmp_sdk/rtmp_client.h"

class VoiceSession {
public:
    static constexpr unsigned int kSendRingBytes = 32768;
    static constexpr unsigned int kLogEvery = 101;       // one line per this many frames sent
    static constexpr int64_t kKeepAliveSeconds = 5;

    using ReceiveDataHandler = std::function<void(const unsigned char* data, unsigned len)>;
    using DisconnectHandler = std::function<void(int service_id)>;

    // url: the signed RTMP URL; iv and key: Base64 texts, both empty for a session in clear.
    VoiceSession(std::string url, std::string iv, std::string key);
    virtual ~VoiceSession();
    VoiceSession(const VoiceSession&) = delete;
    VoiceSession& operator=(const VoiceSession&) = delete;

    // Register both handlers before StartService: the workers call them.
    void RegisterReceiveDataHandler(ReceiveDataHandler handler) { on_receive_data_ = std::move(handler); }
    void RegisterDisconnectHandler(DisconnectHandler handler) { on_disconnect_ = std::move(handler); }

    // 0 once the three workers are handed to the pool (the connection is made afterwards); -1 for a
    // negative id, a session started already, a key or IV that does not decode to 16 bytes, a client
    // that cannot be created or fewer than three idle pool workers.
    int StartService(int service_id, const ov_audio_param_s* audio_param);
    // Closes the connection, so workers blocked in it wake at once, then waits for the three workers.
    // Never call it on a worker (a receive callback). Harmless when not started.
    void StopService();
    // The device's audio, from the device program's thread: 0 taken (or dropped with older audio when
    // the buffer is full), -1 not started, empty or too large.
    int AddData(const char* buffer, int buffer_len, uint32_t timestamp);

private:
    bool startWorkers(int service_id);
    // Applies the stop under connect_mutex_ and closes a connection that was made.
    void closeConnection();
    void wakeWorkers();  // the send worker and the asynchronous read worker, so they see a stop at once

    // Send worker.
    void sendThread();
    int connect();
    bool configureConnection();
    void sendKeepAliveIfDue(bool now);
    std::chrono::milliseconds untilKeepAliveDue() const;
    bool connectionAlive();
    // took_frame: set when a frame left the ring, so another may be waiting.
    bool sendOneFrame(bool* took_frame);
    // false when the connection failed; a frame of another kind is dropped with the rest of the ring.
    bool sendAudio(const unsigned char* buffer, unsigned int size, const MediaSpecialInfo& info);
    bool ensureMetadata();
    // Read workers.
    void readThread();
    void asyncReadThread();

    void monitorError(SessionMonitorNum number, const std::string& message);

    zenq_rtmp_audio_format_e format_ = ZENQ_RTMP_AUDIO_FORMAT_G711A;
    int sample_rate_ = 0;  // sampling frequency index
    int sample_bits_ = 0;
    int channel_ = 0;
    int service_id_ = -1;
    SessionStateCell state_;
    WorkerGroup workers_;
    WakeSignal wake_;  // rouses the send worker
    bool send_metadata_ = false;  // send worker
    uint32_t audio_log_send_count_ = 0;
    std::unique_ptr<FrameRingBuffer> send_ring_buffer_;
    VoiceAudioInbox inbox_;
    rtmp_client_s* rtmp_client_context_ = nullptr;
    // Connected by the send worker once the connection is configured, under this lock, so that the read
    // worker never reads before the client has its key and a stop never closes a half-made connection.
    std::mutex connect_mutex_;
    std::string url_;
    std::vector<char> connect_url_;  // the client keeps pointers into it while connected
    std::string iv_;
    std::string key_;
    int64_t last_senddata_ = 0;  // steady seconds of the last keep-alive
    ReceiveDataHandler on_receive_data_;
    DisconnectHandler on_disconnect_;
};
