// The media send path of one video channel, as a peer connection drives it. The peer connection creates
// one per negotiated video channel through a SendStreamFactory, hands it the selected ICE pair as its
// PacketTransport, feeds it the RTCP the viewer sends, and tells it when the transport may carry media.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "api/encoded_image.h"
#include "base/clock.h"
#include "base/packet_transport.h"
#include "base/task_runner.h"

namespace webrtc {

struct SendStreamConfig {
    int channel = 0;                 // the number after "video_label" in the track id
    uint32_t ssrc = 0;
    uint32_t rtx_ssrc = 0;           // meaningful when rtx_payload_type >= 0
    int payload_type = 0;            // the viewer's video payload type
    int rtx_payload_type = -1;       // negative: no retransmission stream negotiated
    std::array<uint8_t, 16> key{};   // first 16 bytes of the local ICE password
    size_t max_packet_size = 1200;   // whole RTP packet
    // The standard path (a browser): RFC 6184 payloads, video only, no selective encryption; the
    // transport protects every packet with SRTP.
    bool standard = false;
};

class SendStream {
public:
    virtual ~SendStream() = default;
    // Any thread; copies the frame before returning. False when the frame cannot be sent now
    // (transport not ready, or refused); an empty frame is not sent and returns true.
    virtual bool OnEncodedImage(EncodedImage& image) = 0;
    // Any thread.
    virtual void SetStorePacketsStatus(bool enable, uint16_t number) = 0;
    // Network thread: one RTCP datagram (possibly compound) from the viewer.
    virtual void OnRtcpPacket(const uint8_t* data, size_t len) = 0;
    // Network thread: media may flow once ICE has connected; false while the viewer is silent and when
    // the connection ends. Ready again after a pause, the picture restarts at a key frame, asked for.
    virtual void SetTransportReady(bool ready) = 0;
};

struct SendStreamEnvironment {
    Clock* clock = nullptr;
    TaskRunner* network = nullptr;      // the network thread: pacing, RTCP timers
    PacketTransport* transport = nullptr;
    std::function<void()> on_key_frame_request;  // a viewer's PLI or FIR, already rate-limited
};

using SendStreamFactory =
    std::function<std::unique_ptr<SendStream>(const SendStreamConfig&, const SendStreamEnvironment&)>;

}  // namespace webrtc
