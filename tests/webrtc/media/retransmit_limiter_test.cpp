#include "media/retransmit_limiter.h"

#include <gtest/gtest.h>

namespace webrtc {
namespace {

using Verdict = RetransmitLimiter::Verdict;

struct Ask {
    int64_t at_ms;
    uint16_t sequence_number;
    Verdict expected;
};

struct RepeatCase {
    const char* name;
    int64_t rtt_ms;  // 0: none measured
    std::vector<Ask> asks;
};

// A viewer that asks again every 40 ms gets a packet once per round trip.
TEST(RetransmitLimiterTest, APacketIsResentAtMostOncePerRoundTrip) {
    const RepeatCase cases[] = {
        {"default round trip", 0,
         {{0, 7, Verdict::kSend}, {40, 7, Verdict::kTooSoon}, {80, 7, Verdict::kTooSoon}, {100, 7, Verdict::kSend},
          {120, 8, Verdict::kSend}, {140, 7, Verdict::kTooSoon}}},
        {"measured 30 ms", 30, {{0, 7, Verdict::kSend}, {29, 7, Verdict::kTooSoon}, {40, 7, Verdict::kSend}}},
        {"floor of 10 ms", 1, {{0, 7, Verdict::kSend}, {5, 7, Verdict::kTooSoon}, {10, 7, Verdict::kSend}}},
        {"same slot, other packet", 0, {{0, 7, Verdict::kSend}, {1, 7 + 2048, Verdict::kSend}}},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        RetransmitLimiter limiter;
        if (c.rtt_ms > 0) limiter.SetRtt(c.rtt_ms);
        for (const Ask& ask : c.asks) {
            EXPECT_EQ(limiter.Check(ask.sequence_number, 1200, ask.at_ms), ask.expected) << ask.at_ms;
        }
    }
}

// Half the media rate, saved for up to a second, never less than the floor while the rate is unknown
// or low: at 131072 B/s of media, 64 packets of 1024 bytes at once, then one every 15.6 ms.
TEST(RetransmitLimiterTest, BytesAreBoundByHalfTheMediaRate) {
    const struct {
        const char* name;
        int64_t media_bytes_per_s;
        int burst_packets;
        int64_t still_over_ms;  // after the burst
        int64_t next_ms;
    } cases[] = {
        {"1 Mbit/s", 131072, 64, 15, 17},
        {"rate unknown", 0, 32, 31, 33},
        {"below the floor", 40000, 32, 31, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RetransmitLimiter limiter;
        limiter.SetMediaRate(c.media_bytes_per_s);
        ASSERT_EQ(limiter.Check(1, RetransmitLimiter::kMinBytesPerS, 0), Verdict::kSend);  // the first budget
        ASSERT_EQ(limiter.Check(2, 1, 0), Verdict::kOverBudget);
        uint16_t seq = 100;
        int sent = 0;
        while (limiter.Check(seq, 1024, 1000) == Verdict::kSend) ++seq, ++sent;  // full again a second later
        EXPECT_EQ(sent, c.burst_packets);
        EXPECT_EQ(limiter.Check(seq, 1024, 1000 + c.still_over_ms), Verdict::kOverBudget);
        EXPECT_EQ(limiter.Check(seq, 1024, 1000 + c.next_ms), Verdict::kSend);
    }
}

}  // namespace
}  // namespace webrtc
