// Cuts one frame into RTP packets of the system's payload format: the frame is shared evenly over the
// fewest packets that respect the maximum packet size, each share preceded by the 2-byte payload header;
// chosen packets carry the 0xBBBB mark that asks for their encryption. Pure: writes into caller buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/encoded_image.h"
#include "rtp/payload_header.h"

namespace webrtc {

// Room kept in every packet beyond its headers.
constexpr size_t kPacketReserve = 4;
// An RTX packet (RFC 4588) adds the original sequence number in front of the payload.
constexpr size_t kRtxOverhead = 2;

struct FrameLayout {
    size_t packet_count = 0;      // 0: the frame cannot be cut with this packet size
    size_t bytes_per_packet = 0;  // frame bytes in every packet but the last, which has the rest
};

// Frame bytes a packet may hold, or 0 when the packet size leaves no room at all.
size_t MaxFrameBytesPerPacket(bool key_frame, size_t max_packet_size, bool rtx);
FrameLayout PlanFrame(size_t frame_size, bool key_frame, size_t max_packet_size, bool rtx);
// number counts the frame's packets from 1: packets 1-10 of a key frame, and in every frame the packets
// (size mod 10) + 20 and ((size / 2) mod 10) + 30.
bool IsEncryptedPacket(size_t number, size_t frame_size, bool key_frame);

struct RtpPacketFields {
    uint8_t payload_type = 0;
    uint16_t sequence_number = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
};

class FramePacketizer {
public:
    // data/len is the frame; it must outlive the packetizer.
    FramePacketizer(const EncodedImage& image, size_t max_packet_size, bool rtx);

    size_t packet_count() const { return layout_.packet_count; }
    bool key_frame() const { return key_frame_; }
    size_t PacketSize(size_t index) const;
    size_t TotalBytes() const;
    // Writes packet index (from 0) into out, which has room for PacketSize(index); returns its length.
    size_t WritePacket(size_t index, const RtpPacketFields& fields, uint8_t* out) const;

private:
    size_t ShareSize(size_t index) const;

    const uint8_t* data_;
    size_t len_;
    bool key_frame_;
    PayloadHeader header_;
    FrameLayout layout_;
};

}  // namespace webrtc
