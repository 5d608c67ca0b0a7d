/*
 * Tests that ByteWriter appends big-endian integers of 1, 2, 3, 4 and 8 bytes, that ByteReader
 * reads them back, and that reads past the end fail.
 */
#include "base/byte_io.h"

#include <gtest/gtest.h>

namespace webrtc {
namespace {

TEST(ByteIo, WritesNetworkOrderAndReadsItBack) {
    std::vector<uint8_t> out;
    ByteWriter writer(&out);
    writer.WriteU8(0x01);
    writer.WriteU16(0x0203);
    writer.WriteU24(0x040506);
    writer.WriteU32(0x0708090a);
    writer.WriteU64(0x0b0c0d0e0f101112ull);
    // 1 + 2 + 3 + 4 + 8 = 18 bytes. out[1] is the high byte of the 16-bit value and out[17] the
    // low byte of the 64-bit one, which shows network order.
    ASSERT_EQ(out.size(), 18u);
    EXPECT_EQ(out[1], 0x02);
    EXPECT_EQ(out[17], 0x12);

    ByteReader reader(out.data(), out.size());
    uint8_t u8 = 0; uint16_t u16 = 0; uint32_t u24 = 0, u32 = 0; uint64_t u64 = 0;
    ASSERT_TRUE(reader.ReadU8(&u8) && reader.ReadU16(&u16) && reader.ReadU24(&u24) && reader.ReadU32(&u32) &&
                reader.ReadU64(&u64));
    EXPECT_EQ(u8, 0x01);
    EXPECT_EQ(u16, 0x0203);
    EXPECT_EQ(u24, 0x040506u);
    EXPECT_EQ(u32, 0x0708090au);
    EXPECT_EQ(u64, 0x0b0c0d0e0f101112ull);
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ByteIo, ReadsPastTheEndFailWithoutMoving) {
    const uint8_t data[3] = {1, 2, 3};
    ByteReader reader(data, sizeof data);
    uint32_t u32 = 0;
    EXPECT_FALSE(reader.ReadU32(&u32));
    // The failed reads leave the position at 0, so Skip(3) still consumes all three bytes, and
    // only then does Skip(1) fail.
    EXPECT_EQ(reader.position(), 0u);
    const uint8_t* view = nullptr;
    EXPECT_FALSE(reader.ReadBytes(&view, 4));
    EXPECT_TRUE(reader.Skip(3));
    EXPECT_FALSE(reader.Skip(1));
}

}  // namespace
}  // namespace webrtc
