/*
 * Parses compound RTCP in two passes over the same bytes. Walk steps through the packets by their
 * headers and hands each body to ReadPacket, which picks a reader by packet type. Each reader
 * checks lengths first and reports to the visitor only when one is given. ParseRtcp runs Walk with
 * no visitor to check the whole datagram, then again with the visitor, so nothing is reported from
 * a datagram that turns out to be malformed further on.
 */
#include "rtcp/rtcp_parser.h"

#include "base/byte_io.h"

namespace webrtc {
namespace {

constexpr size_t kHeaderSize = 4;
constexpr size_t kSenderInfoSize = 24;  // SSRC, NTP, RTP time, packet and octet counts
constexpr size_t kReportBlockSize = 24;
constexpr size_t kFeedbackSsrcsSize = 8;  // sender SSRC, media SSRC
constexpr size_t kNackItemSize = 4;
constexpr size_t kFirItemSize = 8;
constexpr uint8_t kFmtNack = 1;
// Same value as kFmtNack, but the FMT field is read per packet type: 1 is NACK under type 205 and
// PLI under 206.
constexpr uint8_t kFmtPli = 1;
constexpr uint8_t kFmtFir = 4;

struct PacketView {
    uint8_t count;  // RC, SC or FMT
    uint8_t type;
    const uint8_t* body;
    size_t body_len;
};

RtcpReportBlock ReadReportBlock(const uint8_t* p) {
    RtcpReportBlock block;
    block.source_ssrc = LoadU32(p);
    block.fraction_lost = p[4];
    uint32_t lost = static_cast<uint32_t>(p[5]) << 16 | static_cast<uint32_t>(p[6]) << 8 | p[7];
    // Sign-extends the 24-bit count: bytes FF FF FF give -1, and 00 00 05 give 5.
    block.cumulative_lost = (lost & 0x800000) ? static_cast<int32_t>(lost | 0xFF000000u) : static_cast<int32_t>(lost);
    block.highest_sequence = LoadU32(p + 8);
    block.jitter = LoadU32(p + 12);
    block.last_sr = LoadU32(p + 16);
    block.delay_since_last_sr = LoadU32(p + 20);
    return block;
}

// Report blocks after `fixed` bytes of a report body; reporter is the report's own SSRC.
bool ReadReportBlocks(const PacketView& p, size_t fixed, RtcpVisitor* visitor) {
    // Each block is 24 bytes after the fixed part: a receiver report with two blocks needs 4 + 48
    // = 52 body bytes.
    if (p.body_len < fixed + p.count * kReportBlockSize) return false;
    if (!visitor) return true;
    uint32_t reporter = LoadU32(p.body);
    for (size_t i = 0; i < p.count; ++i) visitor->OnReportBlock(reporter, ReadReportBlock(p.body + fixed + i * kReportBlockSize));
    return true;
}

bool ReadSenderReport(const PacketView& p, RtcpVisitor* visitor) {
    // Checking without a visitor first means the sender info is never read from a body too short
    // for it or its blocks.
    if (!ReadReportBlocks(p, kSenderInfoSize, nullptr)) return false;
    if (visitor) {
        RtcpSenderInfo info;
        info.ssrc = LoadU32(p.body);
        info.ntp_time = static_cast<uint64_t>(LoadU32(p.body + 4)) << 32 | LoadU32(p.body + 8);
        info.rtp_time = LoadU32(p.body + 12);
        info.packet_count = LoadU32(p.body + 16);
        info.octet_count = LoadU32(p.body + 20);
        visitor->OnSenderReport(info);
    }
    return ReadReportBlocks(p, kSenderInfoSize, visitor);
}

bool ReadNack(const PacketView& p, RtcpVisitor* visitor) {
    // Two SSRCs, then 4-byte items: a 16-byte body holds two items, and a 14-byte one is rejected.
    if (p.body_len < kFeedbackSsrcsSize || (p.body_len - kFeedbackSsrcsSize) % kNackItemSize != 0) return false;
    if (!visitor) return true;
    uint32_t media_ssrc = LoadU32(p.body + 4);
    for (size_t pos = kFeedbackSsrcsSize; pos < p.body_len; pos += kNackItemSize) {
        visitor->OnNack(media_ssrc, LoadU16(p.body + pos), LoadU16(p.body + pos + 2));
    }
    return true;
}

bool ReadPayloadFeedback(const PacketView& p, RtcpVisitor* visitor) {
    if (p.body_len < kFeedbackSsrcsSize) return false;
    if (p.count == kFmtPli) {
        if (visitor) visitor->OnPictureLoss(LoadU32(p.body + 4));
        return true;
    }
    // Other FMTs of payload feedback are stepped over as valid.
    if (p.count != kFmtFir) return true;
    // Each FIR item is 8 bytes: the target SSRC, then the sequence number at offset 4.
    if ((p.body_len - kFeedbackSsrcsSize) % kFirItemSize != 0) return false;
    if (!visitor) return true;
    // RFC 5104 4.3.1.2: the media SSRC field is unused; each item names its target.
    for (size_t pos = kFeedbackSsrcsSize; pos < p.body_len; pos += kFirItemSize) {
        visitor->OnFullIntraRequest(LoadU32(p.body + pos), p.body[pos + 4]);
    }
    return true;
}

bool ReadPacket(const PacketView& p, RtcpVisitor* visitor) {
    switch (p.type) {
    case kRtcpSenderReport:
        return ReadSenderReport(p, visitor);
    case kRtcpReceiverReport:
        // A receiver report's fixed part is just the reporter's 4-byte SSRC.
        return ReadReportBlocks(p, 4, visitor);
    case kRtcpTransportFeedback:
        return p.count == kFmtNack ? ReadNack(p, visitor) : true;
    case kRtcpPayloadFeedback:
        return ReadPayloadFeedback(p, visitor);
    default:
        return true;
    }
}

// One pass over the compound datagram; with a null visitor it only checks.
bool Walk(const uint8_t* data, size_t len, RtcpVisitor* visitor) {
    size_t pos = 0;
    while (pos < len) {
        if (len - pos < kHeaderSize || (data[pos] >> 6) != 2) return false;
        // The length field counts 32-bit words minus one: 6 means 28 bytes, a sender report with
        // no blocks.
        size_t packet_len = (static_cast<size_t>(LoadU16(data + pos + 2)) + 1) * 4;
        if (packet_len > len - pos) return false;
        size_t body_len = packet_len - kHeaderSize;
        if (data[pos] & 0x20) {
            // RFC 3550 6.4.1: the last octet counts the padding, itself included.
            uint8_t padding = data[pos + packet_len - 1];
            if (padding == 0 || padding > body_len) return false;
            body_len -= padding;
        }
        PacketView view{static_cast<uint8_t>(data[pos] & 0x1F), data[pos + 1], data + pos + kHeaderSize, body_len};
        if (!ReadPacket(view, visitor)) return false;
        pos += packet_len;
    }
    // An empty datagram is not RTCP.
    return len > 0;
}

}  // namespace

bool ParseRtcp(const uint8_t* data, size_t len, RtcpVisitor* visitor) {
    if (!Walk(data, len, nullptr)) return false;
    return visitor ? Walk(data, len, visitor) : true;
}

bool IsRtcpPacket(const uint8_t* data, size_t len) {
    return len >= kHeaderSize && (data[0] >> 6) == 2 && data[1] >= 192 && data[1] <= 223;
}

}  // namespace webrtc
