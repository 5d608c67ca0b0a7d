// Any frame with any flags and packet size goes through the packetiser and back through a reference
// depacketiser written from the wire format: the frame must come back whole, with consistent headers.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rtp/frame_packetizer.h"

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

struct Reference {
    std::vector<uint8_t> frame;
    uint8_t flags = 0;
    uint8_t audio = 0;
};

// RFC 3550 5.1 header, optional extension (X bit, 4-byte header plus length words), then the 2-byte
// payload header and the frame's share.
void Depacketize(const uint8_t* p, size_t len, size_t index, size_t count, Reference* out) {
    Check(len >= 12 && (p[0] >> 6) == 2 && (p[0] & 0x0F) == 0);
    size_t pos = 12;
    if (p[0] & 0x10) {
        Check(len >= 16 && p[12] == 0xBB && p[13] == 0xBB);
        pos += 4 + 4 * (static_cast<size_t>(p[14]) << 8 | p[15]);
    }
    Check(len >= pos + 2);
    Check(((p[1] & 0x80) != 0) == (index + 1 == count));
    uint8_t flags = p[pos];
    Check(((flags & 0x02) != 0) == (index == 0));
    if (index == 0) {
        out->flags = flags;
        out->audio = p[pos + 1];
    }
    Check((flags & ~0x02) == (out->flags & ~0x02) && p[pos + 1] == out->audio);
    Check(len > pos + 2);
    out->frame.insert(out->frame.end(), p + pos + 2, p + len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    webrtc::EncodedImage image;
    image._frameType = (data[0] & 1) ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta;
    image.frame_info_.rtc_frame_type_ = static_cast<webrtc::RTC_FRAME_TYPE>(data[0] >> 1 & 3);
    image.frame_info_.rtc_enc_type_ = static_cast<webrtc::RTC_ENC_TYPE>(data[0] >> 3 & 3);
    image.frame_info_.audio_channel = data[0] >> 5 & 1;
    size_t max_packet_size = 20 + (static_cast<size_t>(data[1]) << 8 | data[2]) % 1500;
    bool rtx = data[3] & 1;
    image._buffer = data + 4;
    image._length = size - 4;
    webrtc::FramePacketizer packetizer(image, max_packet_size, rtx);
    Reference ref;
    std::vector<uint8_t> packet(max_packet_size);
    webrtc::RtpPacketFields fields{96, 65530, 1, 2};
    for (size_t i = 0; i < packetizer.packet_count(); ++i) {
        size_t len = packetizer.WritePacket(i, fields, packet.data());
        Check(len == packetizer.PacketSize(i) && len + (rtx ? 2 : 0) <= max_packet_size);
        Depacketize(packet.data(), len, i, packetizer.packet_count(), &ref);
        fields.sequence_number++;
    }
    if (packetizer.packet_count() == 0) return 0;
    Check(ref.frame.size() == image._length && std::memcmp(ref.frame.data(), image._buffer, image._length) == 0);
    Check(((ref.flags & 0x01) != 0) == (image._frameType == webrtc::kVideoFrameKey));
    Check(((ref.flags & 0x04) != 0) == webrtc::IsAudioFrame(image.frame_info_));
    return 0;
}
