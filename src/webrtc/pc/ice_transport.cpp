#include "pc/ice_transport.h"

#include "base/log.h"

namespace webrtc {
namespace {

// RFC 7983 5: the first byte tells STUN (0-3) from RTP and RTCP (128-191); RTCP packet types are 192-223
// (RFC 5761 4), in the second byte.
enum class DatagramKind { kStun, kRtp, kRtcp, kOther };

DatagramKind Classify(const uint8_t* data, size_t len) {
    if (len == 0) return DatagramKind::kOther;
    if (data[0] <= 3) return DatagramKind::kStun;
    if (data[0] < 128 || data[0] > 191 || len < 2) return DatagramKind::kOther;
    return data[1] >= 192 && data[1] <= 223 ? DatagramKind::kRtcp : DatagramKind::kRtp;
}

}  // namespace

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
        int id = static_cast<int>(sockets_.size());
        std::weak_ptr<IceTransport> weak = weak_from_this();
        auto socket = UdpSocket::Bind(network_, address, [weak, id](const SocketAddress& from, const uint8_t* data, size_t len) {
            if (auto self = weak.lock()) self->OnDatagram(id, from, data, len);
        });
        if (!socket) continue;
        hosts.push_back(HostSocket{id, socket->local_address()});
        sockets_.push_back(std::move(socket));
    }
    if (hosts.empty()) RTC_LOG(LS_ERROR) << "no host address could be bound";
    if (factory) {
        for (const SendStreamConfig& config : stream_configs) {
            SendStreamEnvironment env{&SystemClock(), network_, this, nullptr};
            env.on_key_frame_request = [request = events_.on_key_frame_request, channel = config.channel] {
                request(channel);
            };
            if (auto stream = factory(config, env)) streams_->Add(config.channel, std::move(stream));
        }
    }
    agent_.StartGathering(hosts);
    ScheduleTick();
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
        case DatagramKind::kRtcp:
            // Only the selected pair's peer may steer the send streams, and its word resumes them first.
            if (agent_.OnMediaReceived(socket_id, from)) {
                UpdateMediaFlow();
                streams_->ForEach([&](SendStream& stream) { stream.OnRtcpPacket(data, len); });
            }
            break;
        case DatagramKind::kRtp:
            agent_.OnMediaReceived(socket_id, from);
            UpdateMediaFlow();
            break;
        case DatagramKind::kOther:
            break;
    }
}

void IceTransport::OnIceStateChange(IceConnectionState state) {
    // Before the owner hears of the change, so that a frame it sends on "connected" is taken.
    UpdateMediaFlow();
    events_.on_state(state);
}

void IceTransport::UpdateMediaFlow() {
    bool ready = agent_.MediaMayFlow();
    if (ready == streams_ready_) return;
    streams_ready_ = ready;
    RTC_LOG(LS_INFO) << (ready ? "media flows to the viewer" : "media held: the viewer is silent or gone");
    streams_->ForEach([ready](SendStream& stream) { stream.SetTransportReady(ready); });
}

void IceTransport::Close() {
    if (closed_) return;
    closed_ = true;
    agent_.Close();
    auto streams = streams_->TakeAll();  // closed here, on the network thread, outside the table's lock
    streams.clear();
    sockets_.clear();
}

}  // namespace webrtc
