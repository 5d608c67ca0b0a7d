/*
 * Ties a peer connection's UDP host sockets to its ICE agent and its send streams. Each received
 * datagram is sorted by its first bytes into STUN, DTLS, RTCP or RTP and passed to the agent, the
 * DTLS association or the streams. A 20 ms tick drives the agent and re-evaluates whether media
 * may flow. On the standard path UseDtls must come before Start: stream creation and the report of
 * "connected" wait until DTLS yields SRTP keys. Any state that mixes ICE liveness and DTLS
 * completion goes through UpdateMediaFlow, which switches the streams only when the combined
 * answer changes.
 */
#include "pc/ice_transport.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "dtls/dtls_record.h"
#include "rtp/frame_packetizer.h"

namespace webrtc {
namespace {

// RFC 7983 7: the first byte tells STUN (0-3) from DTLS (20-63) and RTP and RTCP (128-191); RTCP packet
// types are 192-223 (RFC 5761 4), in the second byte.
enum class DatagramKind { kStun, kDtls, kRtp, kRtcp, kOther };

// STUN is tested first, then DTLS, then the RTP range. For example, the bytes 0x80 0xC8 (128, 200)
// are RTCP and 0x80 0x60 are RTP, while 0x16 is DTLS when IsDtlsDatagram agrees. A one-byte packet
// in 128-191 is kOther.
DatagramKind Classify(const uint8_t* data, size_t len) {
    if (len == 0) return DatagramKind::kOther;
    if (data[0] <= 3) return DatagramKind::kStun;
    if (IsDtlsDatagram(data, len)) return DatagramKind::kDtls;
    if (data[0] < 128 || data[0] > 191 || len < 2) return DatagramKind::kOther;
    return data[1] >= 192 && data[1] <= 223 ? DatagramKind::kRtcp : DatagramKind::kRtp;
}

}  // namespace

// The agent gets this object as both its socket sender and its observer, so the agent must not
// call out before construction finishes.
IceTransport::IceTransport(NetworkThread* network, IceAgentConfig config, std::shared_ptr<SendStreamTable> streams,
                           TransportEvents events)
    : network_(network),
      agent_(std::move(config), &SystemClock(), this, this),
      streams_(std::move(streams)),
      events_(std::move(events)) {}

IceTransport::~IceTransport() { Close(); }

void IceTransport::Start(const std::vector<SocketAddress>& host_addresses,
                         const std::vector<SendStreamConfig>& stream_configs, const SendStreamFactory& factory) {
    std::vector<HostSocket> hosts;
    for (const SocketAddress& address : host_addresses) {
        // The id is the index the socket will take in sockets_. Failed binds are skipped before
        // the push, so ids stay equal to indices, which SendTo relies on.
        int id = static_cast<int>(sockets_.size());
        // weak_from_this requires this transport to be owned by a shared_ptr already. A datagram
        // that arrives after the transport is gone is then dropped instead of reaching freed
        // memory.
        std::weak_ptr<IceTransport> weak = weak_from_this();
        auto socket = UdpSocket::Bind(network_, address, [weak, id](const SocketAddress& from, const uint8_t* data, size_t len) {
            if (auto self = weak.lock()) self->OnDatagram(id, from, data, len);
        });
        if (!socket) continue;
        hosts.push_back(HostSocket{id, socket->local_address()});
        sockets_.push_back(std::move(socket));
    }
    if (hosts.empty()) RTC_LOG(LS_ERROR) << "no host address could be bound";
    // dtls_ is only set by UseDtls, so calling it after Start would leave the streams already
    // bound to the unencrypted transport.
    if (dtls_) {
        // The standard path's streams wait for the SRTP keys.
        pending_configs_ = stream_configs;
        pending_factory_ = factory;
    } else {
        CreateStreams(stream_configs, factory, this);
    }
    agent_.StartGathering(hosts);
    // Starts the self-rescheduling tick; it stops once Close has run or the last owner is gone.
    ScheduleTick();
}

void IceTransport::UseDtls(DtlsTransportConfig config) {
    DtlsEvents events;
    // The transport owns the association, so the association's events never outlive it.
    events.on_connected = [this](const SrtpKeys& keys) { OnDtlsConnected(keys); };
    events.on_failed = [this](const std::string&) { OnDtlsFailed(); };
    dtls_ = std::make_unique<DtlsTransport>(std::move(config), this, network_, &SystemClock(), std::move(events));
}

void IceTransport::CreateStreams(const std::vector<SendStreamConfig>& configs, const SendStreamFactory& factory,
                                 PacketTransport* transport) {
    // With no factory no stream is created; a factory that returns null for a config skips only
    // that channel.
    if (!factory) return;
    for (const SendStreamConfig& config : configs) {
        SendStreamEnvironment env{&SystemClock(), network_, transport, nullptr};
        // Copies the owner's callback and the channel into the stream's environment, so each
        // stream reports key frame requests with its own channel number.
        env.on_key_frame_request = [request = events_.on_key_frame_request, channel = config.channel] {
            request(channel);
        };
        if (auto stream = factory(config, env)) streams_->Add(config.channel, std::move(stream));
    }
}

void IceTransport::OnDtlsConnected(const SrtpKeys& keys) {
    std::string error;
    std::unique_ptr<SrtpSession> session = SrtpSession::Create(keys, &error);
    if (!session) {
        RTC_LOG(LS_ERROR) << "SRTP: " << error;
        OnDtlsFailed();
        return;
    }
    size_t max_packet = 0;
    // The SRTP transport is sized for the largest configured packet plus the RTX overhead. For
    // example, configs of 1200 and 1100 bytes give 1200 + kRtxOverhead.
    for (const SendStreamConfig& config : pending_configs_) max_packet = std::max(max_packet, config.max_packet_size);
    srtp_ = std::make_unique<SrtpTransport>(this, std::move(session), max_packet + kRtxOverhead);
    CreateStreams(pending_configs_, pending_factory_, srtp_.get());
    UpdateMediaFlow();
    // States held while DTLS was running are replayed only if ICE is still connected; otherwise
    // they stay held until a failed or closed state clears them.
    if (!ice_ready_) return;
    for (IceConnectionState state : held_states_) events_.on_state(state);
    held_states_.clear();
}

void IceTransport::OnDtlsFailed() {
    // srtp_ stays unset on failure, so DtlsDone is false and this holds the streams before the
    // failure is reported.
    UpdateMediaFlow();
    events_.on_state(IceConnectionState::kFailed);
}

void IceTransport::Refresh() { streams_->SetIceType(agent_.RemoteIceType()); }

void IceTransport::ScheduleTick() {
    std::weak_ptr<IceTransport> weak = weak_from_this();
    network_->PostDelayedTask([weak] {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        self->agent_.Process();
        self->UpdateMediaFlow();
        self->Refresh();
        self->ScheduleTick();
    }, kTickMs);
}

// Rejects ids outside the socket list, including negative ones, instead of indexing past it.
bool IceTransport::SendTo(int socket_id, const SocketAddress& to, const uint8_t* data, size_t len) {
    if (socket_id < 0 || static_cast<size_t>(socket_id) >= sockets_.size()) return false;
    return sockets_[socket_id]->SendTo(to, data, len);
}

void IceTransport::OnDatagram(int socket_id, const SocketAddress& from, const uint8_t* data, size_t len) {
    switch (Classify(data, len)) {
        case DatagramKind::kStun:
            agent_.OnStunPacket(socket_id, from, data, len);
            UpdateMediaFlow();
            Refresh();
            break;
        case DatagramKind::kDtls:
            // DTLS is passed on only when the agent accepts the sender as the selected pair's
            // peer. Media flow is recomputed first so the association sees the current state.
            if (dtls_ && agent_.OnMediaReceived(socket_id, from)) {
                UpdateMediaFlow();
                dtls_->OnPacket(data, len);
            }
            break;
        case DatagramKind::kRtcp:
            // Only the selected pair's peer may steer the send streams, and its word resumes them first.
            if (agent_.OnMediaReceived(socket_id, from)) {
                UpdateMediaFlow();
                OnRtcp(data, len);
            }
            break;
        case DatagramKind::kRtp:
            // RTP from the viewer is not read, but it still counts to the agent as a sign of the
            // peer's liveness.
            agent_.OnMediaReceived(socket_id, from);
            UpdateMediaFlow();
            break;
        case DatagramKind::kOther:
            break;
    }
}

void IceTransport::OnRtcp(const uint8_t* data, size_t len) {
    // On the native path RTCP is not encrypted and reaches every stream as received.
    if (!dtls_) {
        streams_->ForEach([&](SendStream& stream) { stream.OnRtcpPacket(data, len); });
        return;
    }
    // The standard path reads only SRTCP that verifies.
    if (!srtp_ || len > rtcp_buffer_.size()) return;
    std::memcpy(rtcp_buffer_.data(), data, len);
    if (!srtp_->UnprotectRtcp(rtcp_buffer_.data(), &len)) return;
    streams_->ForEach([&](SendStream& stream) { stream.OnRtcpPacket(rtcp_buffer_.data(), len); });
}

void IceTransport::OnIceStateChange(IceConnectionState state) {
    bool ready = state == IceConnectionState::kConnected || state == IceConnectionState::kCompleted;
    bool down = state == IceConnectionState::kFailed || state == IceConnectionState::kClosed;
    // Intermediate states such as checking leave ice_ready_ as it was; only a ready or a down
    // state sets it.
    if (ready || down) ice_ready_ = ready;
    if (ready && dtls_) dtls_->Start();  // once; later calls do nothing
    // Before the owner hears of the change, so that a frame it sends on "connected" is taken.
    UpdateMediaFlow();
    // On the standard path the report of a connection waits for DTLS too: a viewer that never finishes it
    // is dropped by its owner's connect time-out like one that never connects.
    if (ready && !DtlsDone()) {
        // The held states are replayed by OnDtlsConnected once DTLS has keyed SRTP.
        held_states_.push_back(state);
        return;
    }
    // A failed or closed state drops any held connected reports, so a late DTLS success cannot
    // announce a connection that has since ended.
    if (down) held_states_.clear();
    events_.on_state(state);
}

// Requires both SRTP keys and the association's connected state; the native path, with no dtls_,
// is always done.
bool IceTransport::DtlsDone() const { return !dtls_ || (srtp_ && dtls_->state() == DtlsState::kConnected); }

void IceTransport::UpdateMediaFlow() {
    bool ready = agent_.MediaMayFlow() && DtlsDone();
    // Only a change is acted on, so the log line and the streams' SetTransportReady calls happen
    // once per transition.
    if (ready == streams_ready_) return;
    streams_ready_ = ready;
    RTC_LOG(LS_INFO) << (ready ? "media flows to the viewer" : "media held: the viewer is silent or gone");
    streams_->ForEach([ready](SendStream& stream) { stream.SetTransportReady(ready); });
}

void IceTransport::Close() {
    // Idempotent, because the destructor calls it again after an explicit Close.
    if (closed_) return;
    closed_ = true;
    agent_.Close();
    if (dtls_) dtls_->Close();
    // The streams are moved out of the shared table and destroyed here; the sockets close last,
    // after the agent and the association have stopped.
    auto streams = streams_->TakeAll();  // closed here, on the network thread, outside the table's lock
    streams.clear();
    sockets_.clear();
}

}  // namespace webrtc
