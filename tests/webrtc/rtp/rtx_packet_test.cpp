/*
 * Checks WriteRtxPacket against an RTP packet made by WriteRtpHeader, with the encrypted mark both
 * set and clear. The test puts back the payload type, sequence number and SSRC by hand and must
 * get the original bytes back. A packet shorter than a fixed RTP header gives a length of 0.
 */
#include "rtp/rtx_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtp/rtp_header.h"

namespace webrtc {
namespace {

// RFC 4588 4.1: the RTX packet restores to the original by taking back its payload type, sequence
// number (the OSN) and SSRC and removing the OSN; the marked header travels along.
TEST(RtxPacketTest, WrapsMarkedAndPlainPacketsSoThatTheOriginalCanBeRestored) {
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked);
        RtpHeader header;
        header.payload_type = 96;
        header.marker = true;
        header.encrypted_mark = marked;
        header.sequence_number = 0xABCD;
        header.timestamp = 0x01020304;
        header.ssrc = 0x11111111;
        std::vector<uint8_t> original(60);
        size_t header_len = WriteRtpHeader(header, original.data());
        for (size_t i = header_len; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i);

        std::vector<uint8_t> rtx(original.size() + 2);
        // The result is exactly two bytes longer than the original, which is the room the original
        // sequence number takes after the header.
        ASSERT_EQ(WriteRtxPacket(original.data(), original.size(), 97, 7, 0x22222222, rtx.data()), rtx.size());
        // Byte 1 keeps the original marker bit (0x80) and holds the RTX payload type 97 in its low
        // seven bits.
        EXPECT_EQ(rtx[1], 0x80 | 97);
        EXPECT_EQ(rtx[2], 0);
        EXPECT_EQ(rtx[3], 7);
        EXPECT_EQ(rtx[8], 0x22);
        EXPECT_EQ(HasEncryptedMark(rtx.data(), rtx.size()), marked);
        // The original sequence number 0xABCD is written big-endian at header_len, so the RTX
        // header is as long as the original one.
        EXPECT_EQ(rtx[header_len], 0xAB);
        EXPECT_EQ(rtx[header_len + 1], 0xCD);

        // Rebuilds the original: header, then payload without the two OSN bytes, then byte 1,
        // bytes 2-3 and the SSRC in bytes 8-11 restored.
        std::vector<uint8_t> restored(rtx.begin(), rtx.begin() + header_len);
        restored.insert(restored.end(), rtx.begin() + header_len + 2, rtx.end());
        restored[1] = original[1];
        std::copy(rtx.begin() + header_len, rtx.begin() + header_len + 2, restored.begin() + 2);
        std::copy(original.begin() + 8, original.begin() + 12, restored.begin() + 8);
        EXPECT_EQ(restored, original);
    }
}

TEST(RtxPacketTest, RefusesATruncatedPacket) {
    uint8_t tiny[8] = {0x80};
    uint8_t out[16];
    // Eight bytes is less than the 12 of a fixed RTP header, so nothing is written.
    EXPECT_EQ(WriteRtxPacket(tiny, sizeof tiny, 97, 1, 2, out), 0u);
}

}  // namespace
}  // namespace webrtc
