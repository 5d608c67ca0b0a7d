// Compound RTCP as viewers send it, written here byte by byte from RFC 3550, 4585 and 5104.
#include "rtcp/rtcp_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtcp/sender_report.h"

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns each visitor call into one text entry, joined by "; ", so that a whole datagram's reports
// can be compared as one string.
class Recorder : public RtcpVisitor {
public:
    void OnSenderReport(const RtcpSenderInfo& info) override { Add("SR " + std::to_string(info.ssrc) + " " + std::to_string(info.packet_count)); }
    // Lost is printed signed, so the 24-bit 0xFFFFFE in RR() shows as -2, and highest 0x00010005
    // shows as 65541.
    void OnReportBlock(uint32_t reporter, const RtcpReportBlock& block) override {
        Add("RB " + std::to_string(reporter) + " " + std::to_string(block.source_ssrc) + " " +
            std::to_string(block.cumulative_lost) + " " + std::to_string(block.highest_sequence));
    }
    void OnNack(uint32_t media, uint16_t pid, uint16_t blp) override {
        Add("NACK " + std::to_string(media) + " " + std::to_string(pid) + " " + std::to_string(blp));
    }
    void OnPictureLoss(uint32_t media) override { Add("PLI " + std::to_string(media)); }
    void OnFullIntraRequest(uint32_t target, uint8_t seq) override { Add("FIR " + std::to_string(target) + " " + std::to_string(seq)); }
    std::string log;

private:
    void Add(const std::string& line) { log += (log.empty() ? "" : "; ") + line; }
};

// 0x81 is version 2 with RC 1, and length 7 means (7+1)*4 = 32 bytes: an 8-byte header plus one
// 24-byte block.
Bytes RR() {  // RC=1, reporter 5, block about SSRC 9: lost -2 (24-bit), highest 0x10005
    return {0x81, 201, 0, 7, 0, 0, 0, 5, 0, 0, 0, 9, 0x10, 0xFF, 0xFF, 0xFE, 0, 1, 0, 5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
}
// Carries two feedback items: PID 100 with BLP 5, and PID 65535 with BLP 0x8000, which is logged
// as 32768.
Bytes Nack() { return {0x81, 205, 0, 4, 0, 0, 0, 5, 0, 0, 0, 9, 0x00, 0x64, 0x00, 0x05, 0xFF, 0xFF, 0x80, 0x00}; }
Bytes Pli() { return {0x81, 206, 0, 2, 0, 0, 0, 5, 0, 0, 0, 9}; }
// Length 4 gives 20 bytes: a header, sender 5, media SSRC 0, then one item for target 9 with
// sequence number 3.
Bytes Fir() { return {0x84, 206, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 9, 3, 0, 0, 0}; }
// This packet and App() give no callback, so the expected log shows them being stepped over.
Bytes Sdes() { return {0x81, 202, 0, 3, 0, 0, 0, 5, 1, 2, 'v', 'w', 0, 0, 0, 0}; }
Bytes App() { return {0x80, 204, 0, 2, 0, 0, 0, 5, 'n', 'a', 'm', 'e'}; }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string Parse(const Bytes& data, bool* ok = nullptr) {
    Recorder recorder;
    bool parsed = ParseRtcp(data.data(), data.size(), &recorder);
    if (ok) *ok = parsed;
    return recorder.log;
}

TEST(RtcpParserTest, ReadsEveryPacketOfACompoundDatagramAndStepsOverUnknownOnes) {
    bool ok = false;
    std::string log = Parse(Join({RR(), Sdes(), Nack(), App(), Pli(), Fir()}), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(log, "RB 5 9 -2 65541; NACK 9 100 5; NACK 9 65535 32768; PLI 9; FIR 9 3");
}

// Each bad packet follows a valid one, so an empty log proves the whole datagram is checked before
// anything is reported.
TEST(RtcpParserTest, RefusesMalformedDatagramsWithoutReportingAnyOfThem) {
    Bytes short_nack = Nack();
    short_nack[3] = 1;  // a body of 4 bytes has no room for the media SSRC
    short_nack.resize(8);
    // A length of 9 claims 40 bytes, but the packet is 12 bytes long.
    Bytes long_length = Pli();
    long_length[3] = 9;
    Bytes version1 = Pli();
    // 0x41 has version 1 in its top two bits.
    version1[0] = 0x41;
    Bytes rr_too_many_blocks = RR();
    // RC 2 needs 8 + 2*24 = 56 bytes, but the length field still says 32.
    rr_too_many_blocks[0] = 0x82;
    Bytes bad_padding = Pli();
    // This sets the padding bit, and the last byte claims 40 bytes of padding in a 12-byte packet.
    bad_padding[0] |= 0x20;
    bad_padding.back() = 40;
    Bytes fir_half_item = Join({Fir()});
    // Length 3 gives 16 bytes, which leaves 4 of the 8 bytes a FIR item needs.
    fir_half_item[3] = 3;
    fir_half_item.resize(16);
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"three bytes", {0x80, 201, 0}},
        {"NACK without media SSRC", Join({RR(), short_nack})},
        {"length past the end", Join({RR(), long_length})},
        {"version 1", Join({Pli(), version1})},
        {"more report blocks than bytes", rr_too_many_blocks},
        {"padding longer than the body", Join({RR(), bad_padding})},
        {"half a FIR item", Join({Pli(), fir_half_item})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ok starts true so that EXPECT_FALSE shows the parser really cleared it.
        bool ok = true;
        EXPECT_EQ(Parse(c.data, &ok), "");
        EXPECT_FALSE(ok);
    }
}

TEST(RtcpParserTest, SenderReportRoundTripsAndIsTakenForRtcpNotRtp) {
    RtcpSenderInfo info;
    info.ssrc = 77;
    // The test expects this to give 3913056000 in the high 32 bits, and 500 ms as 0x80000000 in
    // the low 32, which is half of 2^32.
    info.ntp_time = NtpTimeFromMs(3913056000500);
    info.packet_count = 12;
    Bytes report(kSenderReportSize);
    ASSERT_EQ(WriteSenderReport(info, report.data()), kSenderReportSize);
    EXPECT_EQ(Parse(Join({report, RR()})), "SR 77 12; RB 5 9 -2 65541");
    EXPECT_EQ(info.ntp_time >> 32, 3913056000u);
    EXPECT_EQ(static_cast<uint32_t>(info.ntp_time), 0x80000000u);  // half a second
    EXPECT_TRUE(IsRtcpPacket(report.data(), report.size()));
    // Byte 1 here is 96, an RTP payload type with the marker clear, so the packet must not be
    // taken for RTCP.
    const uint8_t rtp[12] = {0x80, 96};
    EXPECT_FALSE(IsRtcpPacket(rtp, sizeof rtp));
}

}  // namespace
}  // namespace webrtc
