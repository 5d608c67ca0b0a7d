/*
 * Plans and writes the packets of one encoded frame. PlanFrame picks how many packets the frame
 * takes and how many frame bytes each one carries. FramePacketizer keeps that layout beside the
 * frame pointer, so PacketSize, TotalBytes and WritePacket all work out each share the same way.
 * Whether a packet carries the encrypted mark depends only on its number, the frame size and the
 * key-frame flag, so sizing and writing always agree.
 */
#include "rtp/frame_packetizer.h"

#include <cstring>

#include "rtp/rtp_header.h"

namespace webrtc {

// Example: a 1200-byte limit on a key frame with RTX leaves 1200 − (16 + 4 + 2 + 2) = 1176 frame
// bytes, while a delta frame without RTX leaves 1200 − 18 = 1182.
size_t MaxFrameBytesPerPacket(bool key_frame, size_t max_packet_size, bool rtx) {
    // A key frame's first packets always carry the extension, so its whole frame is sized for it.
    size_t overhead = (key_frame ? kRtpMarkedHeaderSize : kRtpFixedHeaderSize) + kPacketReserve + kPayloadHeaderSize +
                      (rtx ? kRtxOverhead : 0);
    return max_packet_size > overhead ? max_packet_size - overhead : 0;
}

FrameLayout PlanFrame(size_t frame_size, bool key_frame, size_t max_packet_size, bool rtx) {
    size_t max_share = MaxFrameBytesPerPacket(key_frame, max_packet_size, rtx);
    if (frame_size == 0 || max_share == 0) return {};
    // Fewest packets first, then an even share: a 2500-byte frame with 1000 bytes of room takes 3
    // packets of 834, and the last one holds 2500 − 2 × 834 = 832.
    size_t count = (frame_size + max_share - 1) / max_share;
    size_t share = (frame_size + count - 1) / count;
    // Equal shares rounded up may cover the frame in fewer packets; never send an empty tail.
    return {(frame_size + share - 1) / share, share};
}

bool IsEncryptedPacket(size_t number, size_t frame_size, bool key_frame) {
    if (key_frame && number >= 1 && number <= 10) return true;
    return number == frame_size % 10 + 20 || number == (frame_size / 2) % 10 + 30;
}

// A null buffer counts as an empty frame, which PlanFrame turns into zero packets.
FramePacketizer::FramePacketizer(const EncodedImage& image, size_t max_packet_size, bool rtx)
    : data_(image._buffer),
      len_(image._buffer ? image._length : 0),
      key_frame_(image._frameType == kVideoFrameKey),
      header_(DescribeFrame(image)),
      layout_(PlanFrame(len_, key_frame_, max_packet_size, rtx)) {}

size_t FramePacketizer::ShareSize(size_t index) const {
    return index + 1 < layout_.packet_count ? layout_.bytes_per_packet : len_ - index * layout_.bytes_per_packet;
}

size_t FramePacketizer::PacketSize(size_t index) const {
    // IsEncryptedPacket counts packets from 1, so index 0 is packet 1.
    bool marked = IsEncryptedPacket(index + 1, len_, key_frame_);
    return (marked ? kRtpMarkedHeaderSize : kRtpFixedHeaderSize) + kPayloadHeaderSize + ShareSize(index);
}

size_t FramePacketizer::TotalBytes() const {
    size_t total = 0;
    for (size_t i = 0; i < layout_.packet_count; ++i) total += PacketSize(i);
    return total;
}

size_t FramePacketizer::WritePacket(size_t index, const RtpPacketFields& fields, uint8_t* out) const {
    RtpHeader header;
    header.payload_type = fields.payload_type;
    header.sequence_number = fields.sequence_number;
    header.timestamp = fields.timestamp;
    header.ssrc = fields.ssrc;
    // The RTP marker goes only on the frame's last packet, and only index 0 adds the first-packet
    // flag to payload byte 0.
    header.marker = index + 1 == layout_.packet_count;
    header.encrypted_mark = IsEncryptedPacket(index + 1, len_, key_frame_);
    size_t pos = WriteRtpHeader(header, out);
    out[pos++] = static_cast<uint8_t>(header_.flags | (index == 0 ? kPayloadFirstPacket : 0));
    out[pos++] = header_.audio_byte;
    size_t share = ShareSize(index);
    std::memcpy(out + pos, data_ + index * layout_.bytes_per_packet, share);
    return pos + share;
}

}  // namespace webrtc
