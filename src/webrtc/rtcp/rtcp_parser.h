// Reading of the compound RTCP datagrams a viewer sends (RFC 3550 6.1): sender and receiver reports,
// generic NACK (RFC 4585 6.2.1), PLI (RFC 4585 6.3.1) and FIR (RFC 5104 4.3.1). Packets of other types
// are stepped over. Pure: no allocation, results go to a visitor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

enum RtcpPacketType : uint8_t {
    kRtcpSenderReport = 200,
    kRtcpReceiverReport = 201,
    kRtcpTransportFeedback = 205,
    kRtcpPayloadFeedback = 206,
};

struct RtcpReportBlock {
    uint32_t source_ssrc = 0;
    uint8_t fraction_lost = 0;
    int32_t cumulative_lost = 0;  // 24-bit signed on the wire
    uint32_t highest_sequence = 0;
    uint32_t jitter = 0;
    uint32_t last_sr = 0;
    uint32_t delay_since_last_sr = 0;
};

struct RtcpSenderInfo {
    uint32_t ssrc = 0;
    uint64_t ntp_time = 0;
    uint32_t rtp_time = 0;
    uint32_t packet_count = 0;
    uint32_t octet_count = 0;
};

class RtcpVisitor {
public:
    virtual ~RtcpVisitor() = default;
    virtual void OnSenderReport(const RtcpSenderInfo&) {}
    virtual void OnReportBlock(uint32_t /*reporter_ssrc*/, const RtcpReportBlock&) {}
    // One NACK item: pid and the following lost packets flagged in blp (bit i: pid + i + 1).
    virtual void OnNack(uint32_t /*media_ssrc*/, uint16_t /*pid*/, uint16_t /*blp*/) {}
    virtual void OnPictureLoss(uint32_t /*media_ssrc*/) {}
    virtual void OnFullIntraRequest(uint32_t /*target_ssrc*/, uint8_t /*sequence*/) {}
};

// Checks the whole datagram first and only then reports its contents, so a malformed datagram (wrong
// version, a length running past the end, a report or feedback body shorter than it claims) reports
// nothing and returns false.
bool ParseRtcp(const uint8_t* data, size_t len, RtcpVisitor* visitor);

// True when the datagram looks like RTCP rather than RTP (RFC 5761 4: payload type 192-223).
bool IsRtcpPacket(const uint8_t* data, size_t len);

}  // namespace webrtc
