/*
 * Checks PacerQueue's space accounting: Reserve claims room for a whole group of records before
 * any is pushed, Push and Pop return packets in order with their kind, and Clear keeps room
 * reserved but not yet pushed.
 */
#include "media/pacer_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace webrtc {
namespace {

TEST(PacerQueueTest, AdmitsGroupsWholeOrNotAtAllAndWrapsAround) {
    PacerQueue queue(100);
    uint8_t packet[40];
    uint8_t out[40];
    PacedKind kind;
    // Twenty rounds of 66 bytes pass the end of the 100-byte queue many times, so records are
    // written across the wrap and must come back intact.
    for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < sizeof packet; ++i) packet[i] = static_cast<uint8_t>(round + i);
        ASSERT_TRUE(queue.Reserve(2 * PacerQueue::RecordSize(30)));
        EXPECT_FALSE(queue.Reserve(PacerQueue::RecordSize(40)));  // 66 held, 34 left
        queue.Push(packet, 30, PacedKind::kMedia);
        queue.Push(packet + 1, 30, PacedKind::kRetransmission);
        ASSERT_EQ(queue.Pop(out, &kind), 30u);
        EXPECT_EQ(kind, PacedKind::kMedia);
        EXPECT_EQ(out[0], packet[0]);
        ASSERT_EQ(queue.Pop(out, &kind), 30u);
        EXPECT_EQ(kind, PacedKind::kRetransmission);
        // The second record came from packet + 1, so its 30th byte is packet[30].
        EXPECT_EQ(out[29], packet[30]);
        EXPECT_TRUE(queue.empty());
    }
    // Popping an empty queue gives length 0.
    EXPECT_EQ(queue.Pop(out, &kind), 0u);
}

TEST(PacerQueueTest, ClearKeepsRoomHeldForTheRestOfAFrame) {
    PacerQueue queue(100);
    uint8_t packet[20] = {};
    ASSERT_TRUE(queue.Reserve(2 * PacerQueue::RecordSize(20)));
    queue.Push(packet, 20, PacedKind::kMedia);
    queue.Clear();
    // Fails because room for the second record is still held after Clear.
    EXPECT_FALSE(queue.Reserve(PacerQueue::RecordSize(20) + 60));
    queue.Push(packet, 20, PacedKind::kMedia);
    EXPECT_EQ(queue.queued_bytes(), PacerQueue::RecordSize(20));
    // Once the held record is pushed, the room left is capacity minus the queued bytes.
    EXPECT_TRUE(queue.Reserve(100 - PacerQueue::RecordSize(20)));
}

}  // namespace
}  // namespace webrtc
