// The standard path's packet transport: every RTP and RTCP datagram a send stream hands over is protected
// with SRTP or SRTCP and then sent on the selected pair; the viewer's SRTCP is checked and decrypted
// here before the send streams read it. Network thread only, like the SRTP session it owns.
#pragma once

#include <memory>
#include <vector>

#include "base/packet_transport.h"
#include "srtp/srtp_session.h"

namespace webrtc {

class SrtpTransport final : public PacketTransport {
public:
    // pair is not owned and outlives this transport.
    SrtpTransport(PacketTransport* pair, std::unique_ptr<SrtpSession> session, size_t max_packet_size);

    bool SendPacket(const uint8_t* data, size_t len) override;
    // In place; false (and counted) for SRTCP that is malformed, forged or replayed.
    bool UnprotectRtcp(uint8_t* data, size_t* len);
    uint64_t refused() const { return refused_; }

private:
    PacketTransport* pair_;
    std::unique_ptr<SrtpSession> session_;
    std::vector<uint8_t> buffer_;
    uint64_t refused_ = 0;
};

}  // namespace webrtc
