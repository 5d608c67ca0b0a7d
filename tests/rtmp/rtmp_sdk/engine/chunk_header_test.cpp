// Chunk headers and control message bodies: exact bytes both ways.
#include "rtmp/rtmp_sdk/engine/chunk_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "rtmp/rtmp_sdk/engine/control_messages.h"

namespace {

using rtmp_chunk::ChunkHeader;

// Copies the n bytes into a vector so the shared enginetest::Hex can render them as two lowercase
// digits per byte.
std::string HexOf(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    return enginetest::Hex(std::vector<char>(p, p + n));
}

// One encoding case: the header to encode and the exact bytes expected, as hex that may contain
// spaces for grouping.
struct HeaderCase {
    const char* name;
    ChunkHeader header;
    std::string hex;
};

// Sets extended_timestamp whenever ts reaches the marker, so cases never set it by hand; the last
// case passes 0xFFFFFF and expects the 4-byte extension, so the marker value itself already counts
// as extended.
ChunkHeader Header(int fmt, int csid, uint32_t ts, uint32_t len, uint8_t type, uint32_t stream) {
    ChunkHeader h;
    h.fmt = fmt;
    h.chunk_stream_id = csid;
    h.timestamp = ts;
    h.message_length = len;
    h.message_type = type;
    h.message_stream_id = stream;
    h.extended_timestamp = ts >= rtmp_chunk::kExtendedTimestampMarker;
    return h;
}

// The first byte carries fmt in its top two bits and the id: fmt 3 on id 4 gives c4. Ids 2–63 take
// one byte, 64–319 a zero marker plus id−64 (319 gives c0 ff), and 320–65599 a marker of 1 plus
// id−64 low byte first (320 gives c1 00 01). Timestamps and lengths are big-endian, but the
// message stream id is little-endian: 0x01020304 encodes as 04030201.
const HeaderCase kHeaderCases[] = {
    {"FullOnCommandStream", Header(0, 3, 0, 0x123, 20, 0), "030000000001231400000000"},
    {"FullStreamIdLittleEndian", Header(0, 4, 0x010203, 5, 9, 0x01020304), "040102030000050904030201"},
    {"NoStreamId", Header(1, 3, 40, 300, 8, 0), "430000280001 2c08"},
    {"DeltaOnly", Header(2, 6, 20, 0, 0, 0), "86000014"},
    {"NoHeader", Header(3, 4, 0, 0, 0, 0), "c4"},
    {"LargestOneByteId", Header(3, 63, 0, 0, 0, 0), "ff"},
    {"SmallestTwoByteId", Header(3, 64, 0, 0, 0, 0), "c000"},
    {"LargestTwoByteId", Header(3, 319, 0, 0, 0, 0), "c0ff"},
    {"SmallestThreeByteId", Header(3, 320, 0, 0, 0, 0), "c10001"},
    {"LargestThreeByteId", Header(3, 65599, 0, 0, 0, 0), "c1ffff"},
    {"ExtendedTimestamp", Header(0, 4, 0x01000000, 1, 9, 1), "04ffffff000001090100000001000000"},
    {"ExtendedOnContinuation", Header(3, 4, 0xFFFFFF, 0, 0, 0), "c400ffffff"},
};

// Strips the grouping spaces, so "430000280001 2c08" compares as one run of digits.
std::string Compact(std::string hex) {
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return hex;
}

class ChunkHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// Encodes each case, checks the size and exact bytes, then decodes the same buffer and compares
// only the fields its fmt actually carries.
TEST_P(ChunkHeaderTest, EncodesAndDecodesTheSameBytes) {
    const HeaderCase& c = GetParam();
    // 18 bytes holds the largest header: a 3-byte basic header, an 11-byte type 0 message header
    // and a 4-byte extended timestamp.
    uint8_t bytes[18] = {};
    const int size = rtmp_chunk::EncodeChunkHeader(c.header, bytes);
    EXPECT_EQ(size, rtmp_chunk::EncodedHeaderSize(c.header));
    EXPECT_EQ(HexOf(bytes, static_cast<size_t>(size)), Compact(c.hex));

    int fmt = -1;
    int id = -1;
    // A reader sees only the first byte before it knows how many more to read, so the size taken
    // from that byte must match the size the id requires.
    const int basic = rtmp_chunk::BasicHeaderSizeFromFirstByte(bytes[0]);
    EXPECT_EQ(basic, rtmp_chunk::BasicHeaderSizeForId(c.header.chunk_stream_id));
    rtmp_chunk::DecodeBasicHeader(bytes, &fmt, &id);
    EXPECT_EQ(fmt, c.header.fmt);
    EXPECT_EQ(id, c.header.chunk_stream_id);
    ChunkHeader decoded;
    // A type 3 header has no timestamp field, so the bytes alone cannot say whether 4 extended
    // bytes follow; the flag inherited from the chunk stream is supplied in advance. For fmt 0–2
    // it starts false and the decoder must set it.
    decoded.extended_timestamp = c.header.fmt == 3 && c.header.extended_timestamp;
    rtmp_chunk::DecodeMessageHeader(bytes + basic, fmt, &decoded);
    EXPECT_EQ(decoded.extended_timestamp, c.header.extended_timestamp);
    // Only cases without an extended timestamp compare the timestamp; extended cases check just
    // the flag.
    if (fmt <= 2 && !decoded.extended_timestamp) {
        EXPECT_EQ(decoded.timestamp, c.header.timestamp);
    }
    // Length and type exist only in fmt 0 and 1 headers, and the stream id only in fmt 0.
    if (fmt <= 1) {
        EXPECT_EQ(decoded.message_length, c.header.message_length);
        EXPECT_EQ(decoded.message_type, c.header.message_type);
    }
    if (fmt == 0) {
        EXPECT_EQ(decoded.message_stream_id, c.header.message_stream_id);
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, ChunkHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(ChunkHeaderTest, MessageHeaderSizesFollowTheHeaderType) {
    // Message header sizes by fmt 0–3: 11, 7, 3 and 0 bytes.
    const int expected[] = {11, 7, 3, 0};
    for (int fmt = 0; fmt < 4; ++fmt) EXPECT_EQ(rtmp_chunk::MessageHeaderSize(fmt), expected[fmt]);
}

// Each body is big-endian. A chunk size of 0xFFFFFFFF is written as 7fffffff, so the top bit is
// always cleared. Peer bandwidth appends the limit type byte to the window. A user control message
// is a 2-byte event type then a 4-byte value, and set buffer length adds a second 4-byte field:
// 300 is 0000012c, for 10 bytes in all.
TEST(ControlMessageTest, EncodersWriteTheBodiesOfRtmpFiveFourAndSixTwo) {
    char out[16];
    EXPECT_EQ(rtmp_control::EncodeChunkSize(60000, out), 4);
    EXPECT_EQ(HexOf(out, 4), "0000ea60");
    rtmp_control::EncodeChunkSize(0xFFFFFFFF, out);
    EXPECT_EQ(HexOf(out, 4), "7fffffff");
    EXPECT_EQ(rtmp_control::EncodeUint32Body(2500000, out), 4);
    EXPECT_EQ(HexOf(out, 4), "002625a0");
    EXPECT_EQ(rtmp_control::EncodePeerBandwidth(2500000, 2, out), 5);
    EXPECT_EQ(HexOf(out, 5), "002625a002");
    EXPECT_EQ(rtmp_control::EncodeUserControl(rtmp_control::USER_CONTROL_PING_RESPONSE, 0x1234, 0, out), 6);
    EXPECT_EQ(HexOf(out, 6), "000700001234");
    EXPECT_EQ(rtmp_control::EncodeUserControl(rtmp_control::USER_CONTROL_SET_BUFFER_LENGTH, 1, 300, out), 10);
    EXPECT_EQ(HexOf(out, 10), "0003000000010000012c");
}

// A chunk size of zero is refused, as is any body shorter than its fixed fields, except two
// tolerated cases: peer bandwidth without its limit byte succeeds and reports limit 255, and event
// 0x1a succeeds with one byte after the event type, read as the value 2.
TEST(ControlMessageTest, DecodersRefuseShortOrInvalidBodies) {
    uint32_t value = 0;
    uint8_t limit = 0;
    uint16_t event = 0;
    EXPECT_TRUE(rtmp_control::DecodeChunkSize("\x80\x00\x10\x00", 4, &value));
    EXPECT_EQ(value, 4096u);  // the reserved top bit is ignored
    EXPECT_FALSE(rtmp_control::DecodeChunkSize("\x00\x00\x00\x00", 4, &value));
    EXPECT_FALSE(rtmp_control::DecodeChunkSize("\x00\x00\x10", 3, &value));
    EXPECT_FALSE(rtmp_control::DecodeUint32Body("\x00\x00\x10", 3, &value));
    EXPECT_TRUE(rtmp_control::DecodePeerBandwidth("\x00\x00\x03\xe8\x01", 5, &value, &limit));
    EXPECT_EQ(value, 1000u);
    EXPECT_EQ(limit, 1);
    EXPECT_TRUE(rtmp_control::DecodePeerBandwidth("\x00\x00\x03\xe8", 4, &value, &limit));
    EXPECT_EQ(limit, 255);
    EXPECT_TRUE(rtmp_control::DecodeUserControl("\x00\x06\x00\x00\x00\x4d", 6, &event, &value));
    EXPECT_EQ(event, rtmp_control::USER_CONTROL_PING_REQUEST);
    EXPECT_EQ(value, 77u);
    EXPECT_FALSE(rtmp_control::DecodeUserControl("\x00\x06\x00\x00\x00", 5, &event, &value));
    EXPECT_TRUE(rtmp_control::DecodeUserControl("\x00\x1a\x02", 3, &event, &value));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(rtmp_control::DecodeUserControl("\x00", 1, &event, &value));
}

}  // namespace
