// The controlled ICE agent of one peer connection (RFC 8445; consent freshness RFC 7675): the viewer
// offers and nominates, the device answers checks, checks back, and keeps the selected pair alive. Pure
// logic: sockets and the clock are passed in, and the owner calls Process() on a short period.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/clock.h"
#include "ice/candidate.h"
#include "ice/ice_messages.h"
#include "net/socket_address.h"
#include "stun/retransmit_timer.h"

namespace webrtc {

enum class IceConnectionState { kNew, kChecking, kConnected, kCompleted, kDisconnected, kFailed, kClosed };
const char* IceConnectionStateName(IceConnectionState state);

class IceSocketSender {
public:
    virtual ~IceSocketSender() = default;
    virtual bool SendTo(int socket_id, const SocketAddress& to, const uint8_t* data, size_t len) = 0;
};

class IceAgentObserver {
public:
    virtual ~IceAgentObserver() = default;
    // Raised once per change.
    virtual void OnIceStateChange(IceConnectionState state) = 0;
    virtual void OnLocalCandidate(const Candidate& candidate) = 0;
    virtual void OnGatheringDone() = 0;
    // Text a peer sent inside an authenticated check.
    virtual void OnStunText(const std::string& text) = 0;
};

struct IceAgentConfig {
    std::string local_ufrag;
    std::string local_pwd;
    std::vector<SocketAddress> stun_servers;  // each host asks the first of its address family
    std::string stun_username;  // credentials on server requests
    std::string stun_password;
    uint16_t no_credentials_port = 9100;  // a server on this port gets neither attribute
    std::function<bool(const SocketAddress&)> remote_allowed;  // null: every address
};

struct HostSocket {
    int socket_id;
    SocketAddress address;  // bound address with its port
};

class IceAgent {
public:
    // Pacing of new checks (RFC 8445 14.2, Ta) and consent freshness (RFC 7675: every 5 s +-20%).
    static constexpr int64_t kTaMs = 50;
    static constexpr int64_t kConsentIntervalMs = 5000;
    // A selected pair silent for kQuietAfterMs is checked every kProbeIntervalMs, so that a live peer is
    // heard before kPauseAfterMs, when media stops flowing to it. Without anything from the peer for
    // kDisconnectedAfterMs the state is disconnected (a Wi-Fi hand-over of 15 s is outlived); for
    // kFailedAfterMs, failed.
    static constexpr int64_t kQuietAfterMs = 1000;
    static constexpr int64_t kProbeIntervalMs = 1000;
    static constexpr int64_t kPauseAfterMs = 2000;
    static constexpr int64_t kDisconnectedAfterMs = 20000;
    static constexpr int64_t kFailedAfterMs = 30000;
    // Bounds on what the peer can make the agent keep; beyond them candidates and new sources are dropped.
    static constexpr size_t kMaxRemoteCandidates = 64;
    static constexpr size_t kMaxPairs = 256;

    IceAgent(IceAgentConfig config, const Clock* clock, IceSocketSender* sender, IceAgentObserver* observer);

    // Reports the host candidates and asks the STUN server for server-reflexive ones.
    void StartGathering(const std::vector<HostSocket>& sockets);
    void SetRemoteCredentials(const std::string& ufrag, const std::string& pwd);
    // False when refused: unsupported protocol or component, unresolved name, or an address not allowed.
    bool AddRemoteCandidate(const Candidate& candidate);
    void SetRemoteGatheringDone();
    // One STUN datagram received on a host socket.
    void OnStunPacket(int socket_id, const SocketAddress& from, const uint8_t* data, size_t len);
    // Media from the peer keeps the selected pair alive too; false when it did not come over that pair.
    bool OnMediaReceived(int socket_id, const SocketAddress& from);
    // Retransmissions, paced checks, consent, liveness.
    void Process();
    // Sends text inside an extra check on the selected pair; false without one, or while kMaxPairs
    // requests are outstanding.
    bool SendText(const std::string& text);
    bool SendOnSelectedPair(const uint8_t* data, size_t len);
    void Close();

    IceConnectionState state() const { return state_; }
    // Connected, and the peer heard within kPauseAfterMs.
    bool MediaMayFlow() const;
    // "ipv6", or the type of the remote candidate of the first connection ("local", "stun", ...); empty
    // when there is no connection.
    std::string RemoteIceType() const;

private:
    enum class PairState { kWaiting, kInProgress, kSucceeded, kFailed };
    struct LocalCandidate {
        Candidate candidate;
        HostSocket socket;
    };
    struct Pair {
        size_t local;  // index into hosts_
        SocketAddress remote;
        CandidateType remote_type;
        uint64_t priority;
        PairState state = PairState::kWaiting;
        bool nominate_on_success = false;
        int64_t last_received_ms = 0;
    };
    enum class TransactionKind { kServer, kCheck };
    struct Transaction {
        TransactionKind kind;
        size_t index;  // host for kServer, pair for kCheck
        std::vector<uint8_t> bytes;
        SocketAddress to;
        RetransmitTimer timer;
    };

    StunTransactionId NewTransactionId();
    bool Allowed(const SocketAddress& address) const;
    void Send(size_t host, const SocketAddress& to, const std::vector<uint8_t>& bytes);
    void StartTransaction(TransactionKind kind, size_t index, const SocketAddress& to, std::vector<uint8_t> bytes,
                          const StunTransactionId& id, const RetransmitPolicy& policy);
    const SocketAddress* StunServerFor(size_t host) const;
    void SendServerRequest(size_t host, const SocketAddress& server);
    void SendCheck(size_t pair, std::optional<std::string> text);
    std::optional<size_t> FindOrAddPair(size_t host, const SocketAddress& remote, CandidateType type, uint32_t remote_priority);
    void AddPairsFor(const SocketAddress& remote, CandidateType type, uint32_t priority);
    std::optional<size_t> HostOf(int socket_id) const;

    void OnRequest(size_t host, const SocketAddress& from, const uint8_t* data, size_t len, const StunMessage& msg);
    bool AuthenticateRequest(size_t host, const SocketAddress& from, const uint8_t* data, size_t len,
                             const StunMessage& msg);
    void OnCheckRequestAccepted(size_t host, const SocketAddress& from, const StunMessage& msg);
    void OnResponse(size_t host, const SocketAddress& from, const uint8_t* data, size_t len, const StunMessage& msg);
    void OnServerResponse(const Transaction& t, const StunMessage& msg);
    void OnCheckResponse(const Transaction& t, const SocketAddress& from, const uint8_t* data, size_t len,
                         const StunMessage& msg);
    void OnTransactionGivenUp(const Transaction& t);
    void ServerTransactionDone();

    void Nominate(size_t pair);
    void RunRetransmissions(int64_t now);
    void RunPacedCheck(int64_t now);
    void RunConsent(int64_t now);
    void UpdateState(int64_t now);
    void SetState(IceConnectionState state);
    bool ChecksPending() const;

    IceAgentConfig config_;
    const Clock* clock_;
    IceSocketSender* sender_;
    IceAgentObserver* observer_;
    std::mt19937_64 random_;

    IceConnectionState state_ = IceConnectionState::kNew;
    std::vector<LocalCandidate> hosts_;
    std::string remote_ufrag_;
    std::string remote_pwd_;
    bool remote_gathering_done_ = false;
    struct RemoteCandidate {
        SocketAddress address;
        CandidateType type;
        uint32_t priority;
    };
    std::vector<RemoteCandidate> remotes_;  // signalled ones, paired again with hosts that come later
    std::vector<Pair> pairs_;
    std::vector<size_t> triggered_;
    std::optional<size_t> selected_;
    std::map<StunTransactionId, Transaction> transactions_;
    int server_requests_pending_ = 0;
    int64_t next_check_ms_ = 0;
    int64_t next_consent_ms_ = 0;
    int64_t last_consent_ms_ = 0;
};

}  // namespace webrtc
