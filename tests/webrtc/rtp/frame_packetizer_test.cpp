// The payload format on known frames: packet counts and sizes, payload header bytes, marking.
#include "rtp/frame_packetizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtp/rtp_header.h"

namespace webrtc {
namespace {

// Reads a written packet back. The header length depends on whether the packet carries the
// encrypted mark, and the two payload header bytes follow it.
struct Packet {
    std::vector<uint8_t> bytes;
    // The RTP marker bit is the top bit of byte 1.
    bool marker() const { return (bytes[1] & 0x80) != 0; }
    bool marked() const { return HasEncryptedMark(bytes.data(), bytes.size()); }
    size_t header() const { return marked() ? kRtpMarkedHeaderSize : kRtpFixedHeaderSize; }
    uint8_t byte0() const { return bytes[header()]; }
    uint8_t byte1() const { return bytes[header() + 1]; }
    // The frame bytes carried are whatever follows both headers.
    size_t share() const { return bytes.size() - header() - kPayloadHeaderSize; }
};

// Each buffer is sized by PacketSize(i), and WritePacket must fill it exactly. Sequence numbers
// count up from 1000, one per packet.
std::vector<Packet> Cut(const EncodedImage& image, size_t max_packet_size, bool rtx = false) {
    FramePacketizer packetizer(image, max_packet_size, rtx);
    std::vector<Packet> packets;
    RtpPacketFields fields{96, 1000, 1234, 0x11223344};
    for (size_t i = 0; i < packetizer.packet_count(); ++i) {
        Packet packet;
        packet.bytes.resize(packetizer.PacketSize(i));
        EXPECT_EQ(packetizer.WritePacket(i, fields, packet.bytes.data()), packet.bytes.size());
        fields.sequence_number++;
        packets.push_back(packet);
    }
    return packets;
}

// The image points into data without copying it, so data must outlive the returned image.
EncodedImage Frame(const std::vector<uint8_t>& data, FrameType type) {
    EncodedImage image;
    image._buffer = data.data();
    image._length = data.size();
    image._frameType = type;
    return image;
}

// A fixed non-constant pattern, i*7+3 taken modulo 256, so that misordered or shifted shares fail
// the rebuild comparison.
std::vector<uint8_t> Bytes(size_t len) {
    std::vector<uint8_t> data(len);
    for (size_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    return data;
}

// M = max - 16 - 4 - 2 for a key frame: 1122 gives 1100.
TEST(FramePacketizerTest, KeyFrameOf3000BytesGoesOutAsThreeMarkedPacketsOf1000) {
    std::vector<uint8_t> data = Bytes(3000);
    std::vector<Packet> packets = Cut(Frame(data, kVideoFrameKey), 1122);
    ASSERT_EQ(packets.size(), 3u);
    // In every case in these tests, the first packet's byte differs from the later packets' byte
    // by 0x02.
    const uint8_t byte0[] = {0x03, 0x01, 0x01};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i].share(), 1000u);
        EXPECT_TRUE(packets[i].marked());
        EXPECT_EQ(packets[i].bytes[0], 0x90);  // version 2, X bit
        EXPECT_EQ(packets[i].byte0(), byte0[i]);
        EXPECT_EQ(packets[i].byte1(), 0);
        // Only the last packet of the frame carries the RTP marker.
        EXPECT_EQ(packets[i].marker(), i == 2);
    }
}

TEST(FramePacketizerTest, DeltaFrameOf19000BytesInTwentyPacketsMarksOnlyPacketTwenty) {
    std::vector<uint8_t> data = Bytes(19000);
    // The maximum is 950 plus 12, 4 and 2 header bytes, so 19000 bytes split into exactly twenty
    // shares of 950.
    std::vector<Packet> packets = Cut(Frame(data, kVideoFrameDelta), 950 + 12 + 4 + 2);
    ASSERT_EQ(packets.size(), 20u);
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        // In a delta frame, only the last packet carries the encrypted mark.
        EXPECT_EQ(packets[i].marked(), i + 1 == 20);
        EXPECT_EQ(packets[i].byte0(), i == 0 ? 0x02 : 0x00);
        EXPECT_EQ(packets[i].share(), 950u);
    }
}

TEST(FramePacketizerTest, PayloadHeaderDescribesTheFrame) {
    struct Case {
        const char* name;
        RTC_FRAME_TYPE type;
        RTC_ENC_TYPE enc;
        int bits, rate, channel;
        FrameType frame;
        uint8_t first, later, audio;
    };
    const Case cases[] = {
        {"16-bit mono 16 kHz AAC", RTC_FrameType_Mixer_Audio, RTC_EncType_AAC, 16, 16000, 0, kVideoFrameDelta, 0x16, 0x14, 0x18},
        {"stereo as the P2P module passes it", RTC_FrameType_Audio, RTC_EncType_AAC, 16, 48000, 1, kVideoFrameDelta, 0x16, 0x14, 0x53},
        {"stereo as a channel count", RTC_FrameType_Audio, RTC_EncType_AAC, 16, 44100, 2, kVideoFrameDelta, 0x16, 0x14, 0x54},
        {"8-bit 8 kHz G.711A", RTC_FrameType_Mixer_Audio, RTC_EncType_G711A, 8, 8000, 0, kVideoFrameDelta, 0x06, 0x04, 0x0B},
        {"unlisted sample rate", RTC_FrameType_Audio, RTC_EncType_G711A, 16, 12345, 0, kVideoFrameDelta, 0x06, 0x04, 0x10},
        {"H.265 key frame", RTC_FrameType_Mixer_Video, RTC_EncType_HEVC, 0, 0, 0, kVideoFrameKey, 0x0B, 0x09, 0x00},
        {"H.264 delta frame", RTC_FrameType_Video, RTC_EncType_H264, 0, 0, 0, kVideoFrameDelta, 0x02, 0x00, 0x00},
    };
    std::vector<uint8_t> data = Bytes(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodedImage image = Frame(data, c.frame);
        // The payload header takes its values from frame_info_ as well as from the frame type.
        image.frame_info_ = {c.type, c.enc, c.bits, c.rate, c.channel};
        // With a maximum of 200, 500 bytes need at least two packets, so both the first-packet and
        // later-packet values get checked.
        std::vector<Packet> packets = Cut(image, 200);
        ASSERT_GE(packets.size(), 2u);
        EXPECT_EQ(packets[0].byte0(), c.first);
        EXPECT_EQ(packets[1].byte0(), c.later);
        // The second byte is the same in every packet of a frame.
        EXPECT_EQ(packets[0].byte1(), c.audio);
        EXPECT_EQ(packets[1].byte1(), c.audio);
    }
}

TEST(FramePacketizerTest, RetransmissionStreamLeavesTwoBytesPerPacket) {
    // At 1200, a delta frame without the retransmission stream leaves 1182 bytes. The
    // retransmission stream takes 2 more, and a key frame 4 more again, so that a maximum of 24
    // leaves no room at all.
    EXPECT_EQ(MaxFrameBytesPerPacket(false, 1200, false), 1182u);
    EXPECT_EQ(MaxFrameBytesPerPacket(false, 1200, true), 1180u);
    EXPECT_EQ(MaxFrameBytesPerPacket(true, 1200, true), 1176u);
    EXPECT_EQ(MaxFrameBytesPerPacket(true, 24, true), 0u);
    EXPECT_EQ(PlanFrame(1182, false, 1200, false).packet_count, 1u);
    // 1182 bytes fit one packet only without the retransmission stream. With it, the limit drops
    // to 1180 and the frame needs two packets.
    EXPECT_EQ(PlanFrame(1182, false, 1200, true).packet_count, 2u);
}

// Every size cuts into packets that never exceed the maximum, share the frame evenly and end with a
// non-empty packet; the shares put back together are the frame.
TEST(FramePacketizerTest, AnySizeCutsIntoBoundedPacketsThatRebuildTheFrame) {
    // Of these maxima, only 1200 is a multiple of 3, so only 1200 runs with the retransmission
    // stream.
    for (size_t max : {25u, 40u, 301u, 1200u}) {
        // Lengths go up one at a time below 100, then in steps of 37.
        for (size_t len = 1; len < 3000; len += (len < 100 ? 1 : 37)) {
            for (FrameType type : {kVideoFrameKey, kVideoFrameDelta}) {
                std::vector<uint8_t> data = Bytes(len);
                std::vector<Packet> packets = Cut(Frame(data, type), max, max % 3 == 0);
                std::vector<uint8_t> rebuilt;
                for (const Packet& packet : packets) {
                    // kRtxOverhead is added back, so the bound also holds once a packet is wrapped
                    // for retransmission.
                    ASSERT_LE(packet.bytes.size() + (max % 3 == 0 ? kRtxOverhead : 0), max);
                    ASSERT_GT(packet.share(), 0u);
                    // Each share is the tail of its packet, so appending the tails in order must
                    // give back the frame.
                    rebuilt.insert(rebuilt.end(), packet.bytes.end() - packet.share(), packet.bytes.end());
                }
                ASSERT_EQ(rebuilt, data) << "max " << max << " len " << len;
                ASSERT_TRUE(packets.back().marker());
            }
        }
    }
}

TEST(FramePacketizerTest, EmptyFrameGivesNoPackets) {
    // The image has no buffer, so its length is zero, and no packet is planned for it.
    EncodedImage image;
    image._frameType = kVideoFrameKey;
    EXPECT_EQ(FramePacketizer(image, 1200, false).packet_count(), 0u);
}

}  // namespace
}  // namespace webrtc
