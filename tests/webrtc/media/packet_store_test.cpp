/*
 * Drives PacketStore through SetStatus, Put and Get to check how many packets it keeps and which
 * sequence numbers it returns.
 */
#include "media/packet_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace webrtc {
namespace {

TEST(PacketStoreTest, CapacityIsClampedTo300Through2048) {
    const struct {
        uint16_t asked, given;
    } cases[] = {{208, 300}, {5000, 2048}, {0, 300}, {300, 300}, {1666, 1666}, {2048, 2048}};
    PacketStore store(1200);
    for (const auto& c : cases) {
        store.SetStatus(true, c.asked);
        EXPECT_EQ(store.capacity(), c.given) << c.asked;
    }
    // With storing off the capacity is 0 whatever size is asked.
    store.SetStatus(false, 1000);
    EXPECT_EQ(store.capacity(), 0u);
}

// Sequence numbers run through 65535 to 0; the last 300 stay, older ones and unknown ones are misses.
TEST(PacketStoreTest, KeepsTheNewestPacketsAcrossTheSequenceWrap) {
    PacketStore store(64);
    store.SetStatus(true, 300);
    uint8_t packet[64];
    uint16_t seq = 65000;
    // Sequence numbers run from 65000 past 65535 to 463, and lengths cycle from 1 to 60 so each
    // slot's size is checked.
    for (int i = 0; i < 1000; ++i, ++seq) {
        packet[0] = static_cast<uint8_t>(seq);
        store.Put(seq, packet, 1 + i % 60);
    }
    uint8_t out[64];
    uint16_t newest = static_cast<uint16_t>(seq - 1);
    for (int age = 0; age < 300; ++age) {
        uint16_t s = static_cast<uint16_t>(newest - age);
        size_t len = store.Get(s, out);
        // Age 0 is packet i = 999, of length 1 + 999 % 60 = 40.
        ASSERT_EQ(len, 1u + (999 - age) % 60) << s;
        ASSERT_EQ(out[0], static_cast<uint8_t>(s));
    }
    // newest - 300 has been overwritten, and newest + 1 was never stored.
    EXPECT_EQ(store.Get(static_cast<uint16_t>(newest - 300), out), 0u);
    EXPECT_EQ(store.Get(static_cast<uint16_t>(newest + 1), out), 0u);
    // Calling SetStatus again, even with the same size, drops what was stored.
    store.SetStatus(true, 300);
    EXPECT_EQ(store.Get(newest, out), 0u);  // a new store starts empty
    store.SetStatus(false, 0);
    // With storing off, Put keeps nothing.
    store.Put(1, packet, 10);
    EXPECT_EQ(store.Get(1, out), 0u);
}

}  // namespace
}  // namespace webrtc
