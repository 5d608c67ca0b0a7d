// The pure FLV writers under the muxer: unit scanning, audio and video bodies, timestamps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtmp/rtmp_sdk/flv/annexb_frame_layout.h"
#include "rtmp/rtmp_sdk/flv/flv_audio_body.h"
#include "rtmp/rtmp_sdk/flv/flv_video_body.h"
#include "rtmp/rtmp_sdk/flv/timestamp_rebase.h"
#include "wire_bytes.h"

namespace facadetest {
namespace {

// Joins units into an Annex B frame, each behind 00 00 01, or behind 00 00 00 01 when four_byte is
// set; {{0x67, 1}} gives 00 00 01 67 01.
Bytes Units(const std::vector<Bytes>& units, bool four_byte = false) {
    Bytes out;
    for (const Bytes& unit : units) {
        if (four_byte) out.push_back(0);
        out.insert(out.end(), {0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// Each unit is 6 bytes, a 3-byte start code and 3 bytes, so the frame is 78 bytes. The layout
// keeps at most 12 units, so the 13th start code and its unit fold into the twelfth instead of
// being dropped.
TEST(AnnexBFrameLayout, ThirteenStartCodesGiveTwelveUnitsTheLastRunningToTheEnd) {
    std::vector<Bytes> units;
    for (int i = 0; i < 13; ++i) units.push_back({0x01, static_cast<uint8_t>(i), 0x55});
    Bytes frame = Units(units);
    FrameLayout layout = AnalyzeAnnexBFrame(frame.data(), frame.size(), ZENQ_RTMP_VIDEO_FORMAT_AVC);
    ASSERT_EQ(layout.count, 12);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(layout.units[i].len, 3u) << i;
    // Offsets skip the start code: eleven 6-byte units plus the unit's own 3-byte code give 69.
    // The unit then runs to byte 78, taking in the 13th start code.
    EXPECT_EQ(layout.units[11].offset, 11 * 6 + 3u);
    EXPECT_EQ(layout.units[11].offset + layout.units[11].len, frame.size());
    EXPECT_EQ(layout.slice, 0);
}

// Lengths exclude the start code but keep the next code's leading zero: 4 + 1 = 5 and 2 + 1 = 3,
// while the last unit has nothing behind it and stays 3.
TEST(AnnexBFrameLayout, FourByteStartCodesLeaveTheirZeroInThePreviousUnit) {
    Bytes frame = Units({{0x67, 1, 2, 3}, {0x68, 4}, {0x65, 9, 9}}, true);
    FrameLayout layout = AnalyzeAnnexBFrame(frame.data(), frame.size(), ZENQ_RTMP_VIDEO_FORMAT_AVC);
    ASSERT_EQ(layout.count, 3);
    EXPECT_EQ(layout.units[0].len, 5u);
    EXPECT_EQ(layout.units[1].len, 3u);
    EXPECT_EQ(layout.units[2].len, 3u);
}

// Each field is the index of the first unit of its kind, or -1 when none comes before the first
// slice; the SPS behind the slice in the third case is not counted. H.264 takes the type from the
// low five bits of the first byte, H.265 from bits 1 to 6, so 0x40, 0x42, 0x44 and 0x4E are VPS,
// SPS, PPS and prefix SEI.
TEST(AnnexBFrameLayout, UnitsAreClassifiedPerCodecUpToTheFirstSlice) {
    struct Case {
        const char* name;
        zenq_rtmp_video_format_e format;
        std::vector<Bytes> units;
        int sps, pps, vps, sei, slice;
    };
    const Case cases[] = {
        {"h264 key frame", ZENQ_RTMP_VIDEO_FORMAT_AVC, {{0x67, 1}, {0x68, 2}, {0x06, 3}, {0x65, 4}}, 0, 1, -1, 2, 3},
        {"h264 first of each kind", ZENQ_RTMP_VIDEO_FORMAT_AVC, {{0x67, 1}, {0x67, 2}, {0x41, 3}}, 0, -1, -1, -1, 2},
        {"h264 after the slice ignored",
         ZENQ_RTMP_VIDEO_FORMAT_AVC,
         {{0x09, 0}, {0x41, 1}, {0x67, 2}},
         -1,
         -1,
         -1,
         -1,
         1},
        {"h264 no slice", ZENQ_RTMP_VIDEO_FORMAT_AVC, {{0x67, 1}, {0x68, 2}}, 0, 1, -1, -1, -1},
        {"h265 key frame",
         ZENQ_RTMP_VIDEO_FORMAT_HEVC,
         {{0x40, 1}, {0x42, 1}, {0x44, 1}, {0x4E, 1}, {0x26, 1}},
         1,
         2,
         0,
         3,
         4},
        {"h265 suffix SEI and CRA", ZENQ_RTMP_VIDEO_FORMAT_HEVC, {{0x50, 1}, {0x2A, 1}}, -1, -1, -1, 0, 1},
        {"h265 trail and AUD", ZENQ_RTMP_VIDEO_FORMAT_HEVC, {{0x46, 1}, {0x02, 1}}, -1, -1, -1, -1, 1},
        {"h265 reserved types", ZENQ_RTMP_VIDEO_FORMAT_HEVC, {{0x14, 1}, {0x2C, 1}, {0x13, 1}}, -1, -1, -1, -1, 2},
    };
    // In the reserved case, types 10 and 22 are passed over, and the third unit, type 9, is the
    // slice.
    for (const Case& c : cases) {
        Bytes frame = Units(c.units);
        frame.insert(frame.end(), 4, 0xAA);  // units at the end need four bytes behind their start code
        FrameLayout layout = AnalyzeAnnexBFrame(frame.data(), frame.size(), c.format);
        EXPECT_EQ(layout.sps, c.sps) << c.name;
        EXPECT_EQ(layout.pps, c.pps) << c.name;
        EXPECT_EQ(layout.vps, c.vps) << c.name;
        EXPECT_EQ(layout.sei, c.sei) << c.name;
        EXPECT_EQ(layout.slice, c.slice) << c.name;
    }
}

// Arguments follow FlvAudioFormat's field order. Outside AAC the first body byte is format << 4 |
// rate << 2 | bit << 1 | channel, so 7, 0, 1, 0 gives 0x72 and 1, 2, 1, 1 gives 0x1B; AAC's byte
// stays 0xAF even for mono.
FlvAudioFormat AudioConfig(int format, int rate, int bit, int channel, int extern_rate) {
    return {format, rate, bit, channel, extern_rate};
}

TEST(FlvAudioBody, ConfigurationMessagesPerFormat) {
    struct Case {
        const char* name;
        FlvAudioFormat config;
        std::string header_hex;  // empty: the format has none
    };
    const Case cases[] = {
        {"aac 44.1k stereo", AudioConfig(10, 3, 1, 1, 4), "af00121056e500"},
        {"aac 48k mono", AudioConfig(10, 3, 1, 0, 3), "af00118856e500"},
        {"aac 8k mono", AudioConfig(10, 0, 1, 0, 11), "af00158856e500"},
        {"aac 96k stereo", AudioConfig(10, 3, 1, 1, 0), "af00101056e500"},
        {"g711a 8k 16 bit mono", AudioConfig(7, 0, 1, 0, 11), "7200b000"},
        {"g711u 11k 8 bit stereo", AudioConfig(8, 1, 0, 1, 10), "8500a000"},
        {"adpcm", AudioConfig(1, 0, 1, 0, 11), ""},
    };
    for (const Case& c : cases) {
        uint8_t body[16] = {};
        size_t len = WriteAudioSequenceHeader(body, c.config);
        EXPECT_EQ(ToHex(Bytes(body, body + len)), c.header_hex) << c.name;
    }
}

// WriteAudioFrameHead writes only the head and sets payload_from to where the input's own bytes
// begin. A leading ADTS header, found by twelve sync bits of one, is skipped: 7 bytes for fff1,
// and 9 with the CRC of fff0. ffe0 lacks the sync and stays whole.
TEST(FlvAudioBody, FramesPerFormat) {
    const Bytes raw = FromHex("0102030405");
    struct Case {
        const char* name;
        FlvAudioFormat config;
        Bytes input;
        std::string body_hex;
    };
    const Case cases[] = {
        {"aac raw", AudioConfig(10, 3, 1, 0, 4), raw, "af010102030405"},
        {"aac adts", AudioConfig(10, 3, 1, 0, 4), Concat({FromHex("fff15080017ffc"), raw}), "af010102030405"},
        {"aac adts with crc", AudioConfig(10, 3, 1, 0, 4), Concat({FromHex("fff05080017ffcabcd"), raw}),
         "af010102030405"},
        {"aac 0xff 0xe0 is no adts", AudioConfig(10, 3, 1, 0, 4), FromHex("ffe0"), "af01ffe0"},
        {"g711a", AudioConfig(7, 0, 1, 0, 11), raw, "72010102030405"},
        {"adpcm 22k stereo", AudioConfig(1, 2, 1, 1, 7), raw, "1b0102030405"},
    };
    for (const Case& c : cases) {
        // AAC and G.711 heads are two bytes ending in 01, and ADPCM's is one byte; the resize
        // trims body to that length.
        Bytes body(2);
        size_t payload_from = 0;
        size_t len = WriteAudioFrameHead(body.data(), c.config, c.input.data(), c.input.size(), &payload_from);
        body.resize(len);
        body.insert(body.end(), c.input.begin() + static_cast<long>(payload_from), c.input.end());
        EXPECT_EQ(ToHex(body), c.body_hex) << c.name;
    }
}

// The first byte holds the frame type in its high nibble, 1 for key or 2 for inter, and codec 7 or
// 12 in its low nibble. Then come 01, three zero bytes and a 4-byte length. With the last
// argument's first pointer and length left empty, that length is just the payload's 3 bytes.
TEST(FlvVideoBody, FrameHeadersPerCodecAndFrameType) {
    const Bytes payload = FromHex("aabbcc");
    struct Case {
        zenq_rtmp_video_format_e format;
        bool key;
        std::string hex;
    };
    const Case cases[] = {
        {ZENQ_RTMP_VIDEO_FORMAT_AVC, true, "170100000000000003aabbcc"},
        {ZENQ_RTMP_VIDEO_FORMAT_AVC, false, "270100000000000003aabbcc"},
        {ZENQ_RTMP_VIDEO_FORMAT_HEVC, true, "1c0100000000000003aabbcc"},
        {ZENQ_RTMP_VIDEO_FORMAT_HEVC, false, "2c0100000000000003aabbcc"},
    };
    for (const Case& c : cases) {
        uint8_t head[32];
        size_t len = WriteVideoFrameHead(head, c.format, c.key, {nullptr, 0, payload.data(), payload.size()});
        EXPECT_EQ(ToHex(Bytes(head, head + len)) + ToHex(payload), c.hex);
    }
}

// After the 5-byte head the record holds version 01, SPS bytes 1 to 3 as they stand, ff, then e1
// and the SPS, and a PPS count of 01 and the PPS, each set behind a 2-byte length.
TEST(FlvVideoBody, AvcConfigurationNeedsAnSpsWithItsLevel) {
    const Bytes sps = FromHex("6764001facd9"), pps = FromHex("68ebe3cb");
    uint8_t body[64];
    size_t len = WriteAvcSequenceHeader(body, sps.data(), sps.size(), pps.data(), pps.size());
    EXPECT_EQ(ToHex(Bytes(body, body + len)), "17000000000164001fffe100066764001facd901000468ebe3cb");
    // Three SPS bytes end before the level at index 3, so 0 comes back; an empty PPS also gives 0.
    EXPECT_EQ(WriteAvcSequenceHeader(body, sps.data(), 3, pps.data(), pps.size()), 0u);
    EXPECT_EQ(WriteAvcSequenceHeader(body, sps.data(), sps.size(), pps.data(), 0), 0u);
}

// Output is input minus base plus 1000 in 32 bits, so 0xFFFFFFFF gives 999. Read as signed, that
// sum is refused exactly from -65535 to -1 in these steps: 3000 against 5000 gives -1000 and 5000
// - 66535 gives -65535, while -65536 and the -130072 of 0xFFFE0000 are sent.
TEST(TimestampRebase, FirstFrameBecomesOneSecondAndEarlyFramesAreRefused) {
    struct Step {
        uint32_t in;
        bool send;
        uint32_t out;
    };
    const Step steps[] = {
        {0, true, 1000},  // a stream may start at 0 ms
        {40, true, 1040},
        {0xFFFFFFFFu, true, 999},  // 32-bit wrap of the caller's clock
        {10000, true, 11000},
        {0xFFFE0000u, true, 0xFFFE0000u + 1000},  // more than 65535 ms early wraps around and is sent
    };
    TimestampRebase rebase;
    rebase.Reset(0);
    for (const Step& s : steps) {
        RebasedTimestamp r = rebase.Apply(false, s.in);
        EXPECT_EQ(r.send, s.send) << s.in;
        if (r.send) {
            EXPECT_EQ(r.timestamp, s.out) << s.in;
        }
    }
    TimestampRebase late;
    late.Reset(5000);
    EXPECT_FALSE(late.Apply(false, 3000).send);  // 2 s before the base
    EXPECT_FALSE(late.Apply(false, 5000 - 66535).send);
    EXPECT_TRUE(late.Apply(false, 5000 - 66536).send);
    // With true the input comes back unrebased, even though the same 3000 was refused above.
    EXPECT_EQ(late.Apply(true, 3000).timestamp, 3000u);
}

}  // namespace
}  // namespace facadetest
