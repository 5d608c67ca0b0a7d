// SRTP and SRTCP of libsrtp as this stack keys it, read and written by an independent implementation
// of RFC 3711 in Python (tests/peers/srtp_check.py, with python3-cryptography).
#include "srtp/srtp_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "net.h"
#include "peers.h"
#include "process.h"

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;

// Lowercase hex, two digits per byte.
std::string Hex(const Bytes& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {kDigits[b >> 4], kDigits[b & 15]};
    return out;
}

// A trailing odd digit is ignored.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Thirty bytes per side, as an AES-128 profile takes a 16-byte master key and a 14-byte salt; 16
// bytes alone are refused below.
Bytes Material(uint8_t seed) {
    Bytes out(30);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed + 7 * i);
    return out;
}

// Version 2 with the marker bit and payload type 102 in 0xe6, timestamp 0x1000 and SSRC
// 0x11223344. The payload bytes depend on seq, so packets with different numbers differ.
Bytes RtpPacket(uint16_t seq, size_t payload) {
    Bytes p = {0x80, 0xe6, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0x10, 0, 0x11, 0x22, 0x33, 0x44};
    for (size_t i = 0; i < payload; ++i) p.push_back(static_cast<uint8_t>(i * 13 + seq));
    return p;
}

// A receiver report of the viewer with a generic NACK behind it.
Bytes ViewerRtcp() {
    // The NACK names media SSRC 0x11223344, the one RtpPacket uses, and asks for sequence number 5
    // with an empty bitmask.
    return {0x80, 201, 0, 1, 0xaa, 0xbb, 0xcc, 0xdd, 0x81, 205, 0, 3, 0xaa, 0xbb, 0xcc, 0xdd, 0x11, 0x22, 0x33, 0x44, 0, 5, 0, 0};
}

// Runs the Python reader over commands; its answers, one per line.
std::vector<std::string> Check(const std::string& commands) {
    // The commands go to the script on stdin, and each line of its stdout is one answer. A failing
    // run gives fewer lines, which the size assertion catches.
    testsupport::TempDir dir;
    std::ofstream(dir.File("in")) << commands;
    std::string out = testsupport::CaptureCommand("/usr/bin/python3 " + testsupport::SourcePath("tests/peers/srtp_check.py") +
                                                  " < " + dir.File("in"));
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(SrtpSession, AnIndependentReaderDecryptsWhatWeProtectAndWeReadWhatItProtects) {
    struct Case {
        SrtpProfile profile;
        int tag;
    };
    // The authentication tag is 10 bytes for the 80-bit profile and 4 bytes for the 32-bit one.
    for (const Case& c : {Case{SrtpProfile::kAes128CmHmacSha1_80, 10}, Case{SrtpProfile::kAes128CmHmacSha1_32, 4}}) {
        SrtpKeys keys{c.profile, Material(1), Material(100)};
        std::string error;
        auto session = SrtpSession::Create(keys, &error);
        ASSERT_TRUE(session) << error;

        // The reader first takes our local key and tag length, so it can check what this session
        // protects.
        std::string commands = "key " + Hex(keys.local) + " " + std::to_string(c.tag) + "\n";
        std::vector<Bytes> clear_rtp;
        for (uint16_t seq : {1, 2, 2, 700}) {  // a retransmission repeats a sequence number
            Bytes packet = RtpPacket(seq, 100 + seq % 50);
            clear_rtp.push_back(packet);
            size_t len = packet.size();
            packet.resize(len + SrtpSession::kMaxOverhead);
            ASSERT_TRUE(session->ProtectRtp(packet.data(), &len, packet.size()));
            // Protecting RTP adds only the tag.
            EXPECT_EQ(len, clear_rtp.back().size() + c.tag);
            packet.resize(len);
            commands += "rtp " + Hex(packet) + "\n";
        }
        // A sender report from SSRC 0x11223344, with length 6 (28 bytes).
        Bytes report = {0x80, 200, 0, 6, 0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 9, 0, 0, 1, 0};
        Bytes protected_report = report;
        size_t len = report.size();
        protected_report.resize(len + SrtpSession::kMaxOverhead);
        ASSERT_TRUE(session->ProtectRtcp(protected_report.data(), &len, protected_report.size()));
        protected_report.resize(len);
        commands += "rtcp " + Hex(protected_report) + "\n";
        // The reader then switches to our remote key and protects the viewer's RTCP for us to
        // read.
        commands += "key " + Hex(keys.remote) + " " + std::to_string(c.tag) + "\nprotect_rtcp 1 " + Hex(ViewerRtcp()) + "\n";

        std::vector<std::string> answers = Check(commands);
        // Six answers: the four RTP packets, the sender report, and the viewer's SRTCP.
        ASSERT_EQ(answers.size(), 6u);
        for (size_t i = 0; i < clear_rtp.size(); ++i) EXPECT_EQ(answers[i], "rtp " + Hex(clear_rtp[i])) << i;
        // rfind with position 0 is a prefix test. The answer holds the clear report followed by
        // further fields.
        EXPECT_EQ(answers[4].rfind("rtcp " + Hex(report) + " ", 0), 0u) << answers[4];

        ASSERT_EQ(answers[5].rfind("srtcp ", 0), 0u);
        Bytes from_viewer = FromHex(answers[5].substr(6));
        Bytes tampered = from_viewer;
        // One flipped bit must fail authentication. The real packet must still be accepted
        // afterwards, so the failed attempt leaves the replay state as it was.
        tampered[10] ^= 1;
        size_t tampered_len = tampered.size();
        EXPECT_FALSE(session->UnprotectRtcp(tampered.data(), &tampered_len));
        // The copy is taken before unprotecting, because that step works in place and shortens
        // viewer_len.
        Bytes replayed = from_viewer;
        size_t viewer_len = from_viewer.size();
        ASSERT_TRUE(session->UnprotectRtcp(from_viewer.data(), &viewer_len));
        EXPECT_EQ(Bytes(from_viewer.begin(), from_viewer.begin() + viewer_len), ViewerRtcp());
        size_t replayed_len = replayed.size();
        EXPECT_FALSE(session->UnprotectRtcp(replayed.data(), &replayed_len));  // the same index again
    }
}

// Creation fails for kNone, and for a 16-byte key with the size error. Protecting fails when the
// buffer has no room past the packet for the tag. Unprotecting fails for a 6-byte datagram.
TEST(SrtpSession, RefusesUnknownProfilesShortKeysAndBuffersWithoutRoom) {
    std::string error;
    EXPECT_FALSE(SrtpSession::Create(SrtpKeys{SrtpProfile::kNone, Material(1), Material(2)}, &error));
    EXPECT_FALSE(SrtpSession::Create(SrtpKeys{SrtpProfile::kAes128CmHmacSha1_80, Bytes(16), Material(2)}, &error));
    EXPECT_EQ(error, "SRTP keys of the wrong size");
    auto session = SrtpSession::Create(SrtpKeys{SrtpProfile::kAes128CmHmacSha1_80, Material(1), Material(2)}, &error);
    ASSERT_TRUE(session) << error;
    Bytes packet = RtpPacket(1, 40);
    size_t len = packet.size();
    EXPECT_FALSE(session->ProtectRtp(packet.data(), &len, packet.size()));
    Bytes garbage = {0x80, 200, 0, 1, 1, 2};
    len = garbage.size();
    EXPECT_FALSE(session->UnprotectRtcp(garbage.data(), &len));
}

}  // namespace
}  // namespace webrtc
