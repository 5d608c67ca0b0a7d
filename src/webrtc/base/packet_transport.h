// Where the media path hands finished RTP and RTCP datagrams: the selected ICE pair of a peer connection.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

class PacketTransport {
public:
    virtual ~PacketTransport() = default;
    // Sends one datagram on the network thread; false when no pair is selected or the socket refused it.
    virtual bool SendPacket(const uint8_t* data, size_t len) = 0;
};

}  // namespace webrtc
