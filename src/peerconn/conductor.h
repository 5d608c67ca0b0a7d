// One peer connection to one viewer: the viewer's offer and candidates in, the answer and the device's
// candidates out as signalling text, ICE state and viewer text up to the callback table, frames down to
// the stack. Everything runs on the unit thread (the stack's signalling thread) except SendEncodedImage,
// SendData, SetStorePacketsStatus, GetICEType and getPeerIp, which the unit calls from the caller's
// thread under its table lock.
#pragma once

#include <cjson/cJSON.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pc/peer_connection_factory.h"
#include "peer_connection_sdk.h"

namespace peerconn {

// What a conductor needs of the unit that owns it.
class ConductorHost {
public:
    virtual ~ConductorHost() = default;
    virtual void SendSignal(int dev_id, const std::string& session, const std::string& text) = 0;
    // Closes every peer connection of the unit, later, on the unit thread.
    virtual void SignOut() = 0;
};

struct ConductorParams {
    ConductorHost* host = nullptr;  // not owned; outlives the conductor
    const PeerConnCallBack* callbacks = nullptr;  // not owned; null entries skipped
    int index = 0;                  // the connection id
    std::string session;
    int total_channel = 1;
    int dev_id = 0;
    std::string stun_user;      // credentials on this connection's STUN server requests
    std::string stun_password;
    bool loopback_only = false;  // see UnitOptions
};

class Conductor final : public webrtc::PeerConnectionObserver, public webrtc::CreateSessionDescriptionObserver {
public:
    Conductor(webrtc::PeerConnectionFactory* factory, ConductorParams params);
    ~Conductor() override;
    Conductor(const Conductor&) = delete;
    Conductor& operator=(const Conductor&) = delete;

    // The STUN server's addresses (IPv4, IPv6 or both); "null", or the port "0", leave it out.
    void SetCoturnInfo(const std::vector<std::string>& ips, const std::string& port);
    // 0, -1 on failure, -2 for a candidate before any offer.
    int OnMessageFromPeer(const cJSON* params, bool is_sdp);

    // 0 sent or dropped by rule, -1 not sent.
    int SendEncodedImage(int channel, PeerConnEncodedFrame* frame);
    void SendData(const char* text);
    void SetStorePacketsStatus(int channel, bool enable, int capacity_bytes);
    // type receives up to 32 bytes.
    bool GetICEType(char* type) const;
    // ip receives the viewer's IPv4 address text for the selected candidate type.
    bool getPeerIp(char* ip) const;

    const std::string& session() const { return params_.session; }
    int index() const { return params_.index; }

    // Stack callbacks, on the unit thread.
    void OnIceConnectionChange(webrtc::IceConnectionState state) override;
    void OnIceGatheringChange(webrtc::IceGatheringState) override {}
    void OnIceCandidate(const webrtc::IceCandidate* candidate) override;
    void OnStunMessage(const std::string& text) override;
    void OnKeyFrameRequest(int channel) override;
    void OnSuccess(std::unique_ptr<webrtc::SessionDescription> description) override;
    void OnFailure(const std::string& error) override;

private:
    bool InitializePeerConnection();
    void AddStreams();
    int HandleOffer(const cJSON* params);
    int HandleCandidate(const cJSON* params);
    void RaiseData(std::string text);
    void WarnNoHevcForWeb();
    bool Sending() const { return begin_send_.load(std::memory_order_acquire); }

    webrtc::PeerConnectionFactory* factory_;  // not owned; outlives the conductor
    ConductorParams params_;
    std::vector<std::string> ice_server_uris_;
    bool from_web_;
    std::shared_ptr<webrtc::PeerConnection> peer_connection_;  // set once, before begin_send_
    std::atomic<bool> begin_send_{false};
    mutable std::mutex ips_mutex_;
    std::map<std::string, std::string> candidate_ips_;  // viewer candidate type -> IPv4 text
    bool found_iframe_ = false;  // frame calls only, serialised by the unit's lock
    bool warned_no_hevc_ = false;  // likewise
    int rate_ = 25;
    bool reported_connected_ = false;
    bool reported_time_out_ = false;
    int stun_port_ = -1;
};

}  // namespace peerconn
