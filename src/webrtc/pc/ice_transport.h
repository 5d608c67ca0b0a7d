// The network-thread half of a peer connection: its UDP sockets, its ICE agent, the send streams that use
// the selected pair and, on the standard path, the DTLS association over it. Every method runs on the
// network thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/send_stream.h"
#include "dtls/dtls_transport.h"
#include "ice/ice_agent.h"
#include "net/network_thread.h"
#include "net/udp_socket.h"
#include "pc/send_stream_table.h"
#include "srtp/srtp_transport.h"

namespace webrtc {

// Raised on the network thread; the peer connection relays them to its signalling thread.
struct TransportEvents {
    std::function<void(IceConnectionState)> on_state;
    std::function<void(const Candidate&)> on_candidate;
    std::function<void()> on_gathering_done;
    std::function<void(const std::string&)> on_text;
    std::function<void(int channel)> on_key_frame_request;
};

class IceTransport final : public IceSocketSender,
                           public IceAgentObserver,
                           public PacketTransport,
                           public std::enable_shared_from_this<IceTransport> {
public:
    static constexpr int64_t kTickMs = 20;

    IceTransport(NetworkThread* network, IceAgentConfig config, std::shared_ptr<SendStreamTable> streams,
                 TransportEvents events);
    ~IceTransport() override;

    // Opens a socket per host address, gathers, creates the send streams and starts ticking.
    void Start(const std::vector<SocketAddress>& host_addresses, const std::vector<SendStreamConfig>& stream_configs,
               const SendStreamFactory& factory);
    // Standard path: before Start; the handshake begins when ICE connects.
    void UseDtls(DtlsTransportConfig config);
    IceAgent& agent() { return agent_; }
    // After any change driven from outside (candidates, credentials): keeps the ICE type current.
    void Refresh();
    void Close();

    // IceSocketSender
    bool SendTo(int socket_id, const SocketAddress& to, const uint8_t* data, size_t len) override;
    // PacketTransport
    bool SendPacket(const uint8_t* data, size_t len) override { return agent_.SendOnSelectedPair(data, len); }

private:
    // IceAgentObserver
    void OnIceStateChange(IceConnectionState state) override;
    void OnLocalCandidate(const Candidate& candidate) override { events_.on_candidate(candidate); }
    void OnGatheringDone() override { events_.on_gathering_done(); }
    void OnStunText(const std::string& text) override { events_.on_text(text); }

    void OnDatagram(int socket_id, const SocketAddress& from, const uint8_t* data, size_t len);
    void ScheduleTick();
    void CreateStreams(const std::vector<SendStreamConfig>& configs, const SendStreamFactory& factory,
                       PacketTransport* transport);
    void OnRtcp(const uint8_t* data, size_t len);
    void OnDtlsConnected(const SrtpKeys& keys);
    void OnDtlsFailed();
    // Media flows while the agent says so: paused while the viewer is silent, resumed on its next word.
    void UpdateMediaFlow();
    // Whether the standard path's DTLS has keyed SRTP (always so on the native path).
    bool DtlsDone() const;

    NetworkThread* network_;
    IceAgent agent_;
    std::shared_ptr<SendStreamTable> streams_;
    TransportEvents events_;
    std::vector<std::unique_ptr<UdpSocket>> sockets_;
    bool ice_ready_ = false;
    std::vector<IceConnectionState> held_states_;  // connected and completed, reported once DTLS connects
    // Standard path only: the association, then the SRTP transport its keys make and the streams that
    // wait for it.
    std::unique_ptr<DtlsTransport> dtls_;
    std::unique_ptr<SrtpTransport> srtp_;
    std::vector<SendStreamConfig> pending_configs_;
    SendStreamFactory pending_factory_;
    std::vector<uint8_t> rtcp_buffer_ = std::vector<uint8_t>(1500);
    bool streams_ready_ = false;
    bool closed_ = false;
};

}  // namespace webrtc
