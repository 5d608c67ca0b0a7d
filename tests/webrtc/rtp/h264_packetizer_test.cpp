// RFC 6184 packetization-mode 1: every access unit, key frames completed with the stream's last SPS and
// PPS included, is read back by a depacketiser written here from the RFC, and the packet count, kinds
// and FU-A bits are checked case by case around the payload size.
#include "rtp/h264_packetizer.h"
#include "rtp/h264_parameter_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webrtc {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxPayload = 1200;

Bytes Nal(uint8_t header, size_t len) {
    Bytes nal(len);
    nal[0] = header;
    for (size_t i = 1; i < len; ++i) nal[i] = static_cast<uint8_t>(i * 7 + header);
    if (len > 1) nal[len - 1] |= 1;  // a unit ends in its stop bit, never in a zero byte
    return nal;
}

// An Annex B frame of nals, with 4-byte start codes on the first and 3-byte ones after.
Bytes AnnexB(const std::vector<Bytes>& nals) {
    Bytes out;
    for (size_t i = 0; i < nals.size(); ++i) {
        if (i == 0) out.push_back(0);
        out.insert(out.end(), {0, 0, 1});
        out.insert(out.end(), nals[i].begin(), nals[i].end());
    }
    return out;
}

// RFC 6184 5.6-5.8 read back: the NAL units, and a text of packet kinds such as "S F(se) F(e)".
std::vector<Bytes> Depacketize(const std::vector<Bytes>& payloads, std::string* kinds) {
    std::vector<Bytes> nals;
    for (const Bytes& p : payloads) {
        uint8_t type = p.at(0) & 0x1F;
        if (type == kH264StapA) {
            *kinds += "A ";
            for (size_t at = 1; at < p.size();) {
                size_t len = static_cast<size_t>(p.at(at)) << 8 | p.at(at + 1);
                nals.emplace_back(p.begin() + at + 2, p.begin() + at + 2 + len);
                at += 2 + len;
            }
        } else if (type == kH264FuA) {
            bool start = p.at(1) & 0x80, end = p.at(1) & 0x40;
            *kinds += std::string("F(") + (start ? "s" : "") + (end ? "e" : "") + ") ";
            if (start) nals.push_back({static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F))});
            nals.back().insert(nals.back().end(), p.begin() + 2, p.end());
        } else {
            *kinds += "S ";
            nals.push_back(p);
        }
    }
    if (!kinds->empty()) kinds->pop_back();
    return nals;
}

// The payloads of an access unit, each checked against the size and marker the packetizer states.
std::vector<Bytes> Payloads(const std::vector<Bytes>& nals, H264ParameterSets* sets, const char* name) {
    Bytes frame = AnnexB(nals);
    H264Packetizer packetizer(frame.data(), frame.size(), kMaxPayload, sets);
    std::vector<Bytes> payloads;
    for (size_t i = 0; i < packetizer.packet_count(); ++i) {
        Bytes out(kMaxPayload);
        out.resize(packetizer.WritePayload(i, out.data()));
        EXPECT_EQ(out.size(), packetizer.PayloadSize(i)) << name;
        EXPECT_LE(out.size(), kMaxPayload) << name;
        EXPECT_EQ(packetizer.IsLast(i), i + 1 == packetizer.packet_count()) << name;
        payloads.push_back(out);
    }
    return payloads;
}

const Bytes kSps = Nal(0x67, 10);
const Bytes kPps = Nal(0x68, 4);
const Bytes kAud = Nal(0x09, 2);

TEST(H264Packetizer, PacketsAroundThePayloadSizeReadBackAsTheAccessUnit) {
    struct Case {
        const char* name;
        std::vector<Bytes> frame;
        std::vector<Bytes> expected;  // NAL units as the viewer must rebuild them
        const char* kinds;
    };
    Bytes idr_fits = Nal(0x65, kMaxPayload), idr_over = Nal(0x65, kMaxPayload + 1);
    Bytes idr_two = Nal(0x65, 2 * (kMaxPayload - 2) + 1), idr_three = Nal(0x65, 2 * (kMaxPayload - 2) + 2);
    Bytes slice = Nal(0x41, 300), tiny = Nal(0x41, 1);
    const Case cases[] = {
        {"key frame, IDR exactly fits", {kSps, kPps, idr_fits}, {kSps, kPps, idr_fits}, "A S"},
        {"key frame, IDR one byte over", {kSps, kPps, idr_over}, {kSps, kPps, idr_over}, "A F(s) F(e)"},
        {"IDR fills two fragments exactly", {kSps, kPps, idr_two}, {kSps, kPps, idr_two}, "A F(s) F(e)"},
        {"IDR one byte past two fragments", {kSps, kPps, idr_three}, {kSps, kPps, idr_three}, "A F(s) F() F(e)"},
        {"parameter sets after the slice move first", {idr_fits, kSps, kPps}, {kSps, kPps, idr_fits}, "A S"},
        {"delimiter dropped", {kAud, slice}, {slice}, "S"},
        {"unspecified types dropped", {Nal(0x00, 5), Nal(0x78, 5), Nal(0x7f, 5), slice}, {slice}, "S"},
        {"two slices", {slice, slice}, {slice, slice}, "S S"},
        {"one-byte unit", {tiny}, {tiny}, "S"},
        {"lone SPS goes single", {kSps, slice}, {kSps, slice}, "S S"},
    };
    for (const Case& c : cases) {
        std::string kinds;
        EXPECT_EQ(Depacketize(Payloads(c.frame, nullptr, c.name), &kinds), c.expected) << c.name;
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
}

TEST(H264Packetizer, KeyFrameWithoutParameterSetsGetsTheStreamsLastOnes) {
    struct Case {
        const char* name;
        std::vector<std::vector<Bytes>> earlier;  // frames sent before, through the same stream
        std::vector<Bytes> frame;
        std::vector<Bytes> expected;
        const char* kinds;
    };
    Bytes idr = Nal(0x65, 300), slice = Nal(0x41, 300);
    Bytes sps2 = Nal(0x67, 12), pps2 = Nal(0x68, 5);
    const Case cases[] = {
        {"both added", {{kSps, kPps, idr}, {slice}}, {idr}, {kSps, kPps, idr}, "A S"},
        {"newest ones win", {{kSps, kPps, idr}, {sps2, pps2, idr}}, {idr}, {sps2, pps2, idr}, "A S"},
        {"only the missing PPS", {{kSps, kPps, idr}}, {sps2, idr}, {sps2, kPps, idr}, "A S"},
        {"only the missing SPS, put first", {{kSps, kPps, idr}}, {pps2, idr}, {kSps, pps2, idr}, "A S"},
        {"kept from a frame without IDR", {{kSps, kPps, slice}}, {idr}, {kSps, kPps, idr}, "A S"},
        {"non-key frame left alone", {{kSps, kPps, idr}}, {slice}, {slice}, "S"},
        {"nothing known yet", {}, {idr}, {idr}, "S"},
        {"own sets not doubled", {{sps2, pps2, idr}}, {kSps, kPps, idr}, {kSps, kPps, idr}, "A S"},
    };
    for (const Case& c : cases) {
        H264ParameterSets sets;
        for (const std::vector<Bytes>& earlier : c.earlier) Payloads(earlier, &sets, c.name);
        std::string kinds;
        EXPECT_EQ(Depacketize(Payloads(c.frame, &sets, c.name), &kinds), c.expected) << c.name;
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
}

TEST(H264Packetizer, StapAAndFuAHeadersFollowTheUnits) {
    Bytes idr = Nal(0x65, 3000);
    Bytes sps = Nal(0x27, 10);  // NRI 1: the STAP-A takes the highest NRI of its units
    Bytes frame = AnnexB({sps, kPps, idr});
    H264Packetizer packetizer(frame.data(), frame.size(), kMaxPayload);
    ASSERT_EQ(packetizer.packet_count(), 4u);
    Bytes out(kMaxPayload);
    ASSERT_EQ(packetizer.WritePayload(0, out.data()), 1 + 2 + 10 + 2 + 4);
    EXPECT_EQ(out[0], 0x60 | kH264StapA);
    EXPECT_EQ(out[1] << 8 | out[2], 10);
    EXPECT_EQ(out[13] << 8 | out[14], 4);
    size_t sizes[3];
    for (size_t i = 1; i < 4; ++i) {
        sizes[i - 1] = packetizer.WritePayload(i, out.data());
        EXPECT_EQ(out[0], 0x60 | kH264FuA);  // the IDR's F and NRI
        EXPECT_EQ(out[1] & 0x1F, kH264Idr);
        EXPECT_EQ(out[1] & 0x20, 0);  // the reserved bit
    }
    // 2999 bytes after the header in three even shares.
    EXPECT_EQ(sizes[0], 2u + 1000);
    EXPECT_EQ(sizes[1], 2u + 1000);
    EXPECT_EQ(sizes[2], 2u + 999);
}

TEST(H264Packetizer, GivesNothingForFramesWithoutUnitsOrPayloadRoom) {
    const Bytes empty_cases[] = {{}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0, 1, 0, 0}, {1, 2, 3}};
    for (const Bytes& frame : empty_cases) {
        EXPECT_EQ(H264Packetizer(frame.data(), frame.size(), kMaxPayload).packet_count(), 0u) << frame.size();
    }
    Bytes frame = AnnexB({Nal(0x65, 10)});
    EXPECT_EQ(H264Packetizer(frame.data(), frame.size(), 2).packet_count(), 0u);
    EXPECT_EQ(H264Packetizer(frame.data(), frame.size(), 3).packet_count(), 9u);
}

}  // namespace
}  // namespace webrtc
