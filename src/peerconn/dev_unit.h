// The device unit: one thread of its own, which is the stack's signalling thread, fed by a command
// queue; the table of conductors (one per viewer) and the caches that let a viewer's configuration,
// offer and candidates arrive in any order.
#pragma once

#include <cjson/cJSON.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "command_queue.h"
#include "conductor.h"
#include "connection_ids.h"
#include "pc/peer_connection_factory.h"
#include "peer_connection_sdk.h"
#include "session_cache.h"
#include "stun_resolver.h"

namespace peerconn {

struct UnitOptions {
    StunResolver::Lookup lookup = ResolveHostName;  // STUN server names to addresses
    // Host candidates on loopback only and checks to loopback only, whatever the STUN server (tests).
    bool loopback_only = false;
};

class webrtcDevUnit final : public ConductorHost {
public:
    static constexpr int kMaxConductors = 4;
    static constexpr int kSignOutWaitMs = 5000;

    // callbacks is not owned and outlives the unit.
    webrtcDevUnit(const PeerConnCallBack* callbacks, int total_channel, int max_count,
                  UnitOptions options = UnitOptions());
    ~webrtcDevUnit() override;
    webrtcDevUnit(const webrtcDevUnit&) = delete;
    webrtcDevUnit& operator=(const webrtcDevUnit&) = delete;

    // Starts the unit thread; without it, whoever calls RunOnce drives the unit.
    void start();
    // Closes every peer connection, ends the loop and joins the thread. Not on the unit thread.
    void Stop();
    void Push(InterMess command) { commands_.Push(std::move(command)); }
    // One turn of the loop on the calling thread: at most one command, then the stack's due callbacks,
    // waiting up to wait_ms when there is nothing to do.
    // How many commands and callbacks ran.
    int RunOnce(int wait_ms);
    bool OnUnitThread() const { return loop_thread_.load() == std::this_thread::get_id(); }

    // Caller's thread, under the table lock, so the conductor outlives the call.
    int SendFrame(int conn_id, int channel, PeerConnEncodedFrame* frame);
    bool SendData(int conn_id, const char* text);
    bool SetStorePacketsStatus(int conn_id, int channel, bool enable, int capacity);
    bool GetICEType(int conn_id, char* type);
    bool GetPeerIp(int conn_id, char* ip);
    size_t ConductorCount();

    // ConductorHost
    void SendSignal(int dev_id, const std::string& session, const std::string& text) override;
    // From another thread: waits up to 5 s for the peers to be closed. On the unit thread: queued only,
    // as the wait could never end there.
    void SignOut() override;

private:
    using ConductorPtr = std::shared_ptr<Conductor>;

    void Run();
    void Process(const InterMess& command);
    void InitFactory();
    void InternalSetConfig(const PeerConnConfig& config);
    // The configuration with its server's addresses: cached for the session's offer, or used by a waiting one.
    void UseConfig(const SessionConfig& config);
    void StartLookup(const PeerConnConfig& config);
    int DeliverLookups();
    void HandleSignalText(int dev_id, const std::string& text);
    int process_http_req(int dev_id, const cJSON* params, const std::string& text);
    int HandleOffer(int dev_id, const std::string& session, const cJSON* params, const std::string& text);
    ConductorPtr CreateConductor(int dev_id, const std::string& session, const SessionConfig& config);
    void ReplayCandidates(const std::string& session, Conductor& conductor);
    // Takes the conductor out of the table and closes it; false when there is none.
    bool Release(int conn_id);
    void InternalClosePeer(int conn_id, int dev_id);
    void InternalSignoutClosePeers();
    void CloseAll();
    ConductorPtr FindBySession(const std::string& session);
    void Teardown();
    // Runs call on the connection's conductor under the table lock; false when there is none.
    template <typename Call>
    bool WithConductor(int conn_id, Call&& call) {
        std::lock_guard<std::mutex> lock(conductor_crit_);
        auto found = conductors_.find(conn_id);
        if (found == conductors_.end()) return false;
        call(*found->second);
        return true;
    }

    const PeerConnCallBack* callbacks_;
    const int total_channel_;
    const int max_conductors_;
    const bool loopback_only_;

    std::mutex conductor_crit_;  // guards conductors_ and ids_
    std::map<int, ConductorPtr> conductors_;
    ConnectionIds ids_;

    CommandQueue commands_;
    SessionCache cache_;
    StunResolver resolver_;  // wakes commands_: declared after it
    std::map<uint64_t, PeerConnConfig> resolving_;  // by lookup ticket
    std::vector<std::string> unresolved_names_;  // each failure is logged once, until the name resolves
    std::unique_ptr<webrtc::PeerConnectionFactory> factory_;  // unit thread only

    std::mutex sign_out_mutex_;
    std::condition_variable sign_out_event_;
    uint64_t sign_outs_done_ = 0;  // guarded by sign_out_mutex_

    std::atomic<bool> running_{false};
    std::atomic<std::thread::id> loop_thread_{};
    std::thread thread_;
};

}  // namespace peerconn
