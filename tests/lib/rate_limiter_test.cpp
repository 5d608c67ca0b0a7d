// The rate limiter under a clock the test moves by hand.
#include "rate_limiter/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

using ratelimit::RateLimiter;

class RateLimiterTest : public ::testing::Test {
protected:
    uint64_t now_ms_ = 5000;
    RateLimiter limiter_{1000, [this] { return now_ms_; }};
};

// One step: move the clock to at_ms, offer one event of key, expect what Admit returns.
struct Step {
    uint64_t at_ms;
    int key;
    std::optional<uint64_t> admitted;
};

TEST_F(RateLimiterTest, OneEventPerKeyPerIntervalThenTheCountOfTheHeldBackOnes) {
    const std::vector<Step> steps = {
        {5000, 1, 0},             // the first of a key goes through
        {5000, 1, std::nullopt},  // the same instant: held back
        {5999, 1, std::nullopt},  // still within the interval
        {5100, 2, 0},             // another key has its own window
        {5200, 2, std::nullopt},
        {6000, 1, 2},             // the interval has passed: through, saying two were held back
        {6000, 1, std::nullopt},
        {9000, 1, 1},             // a long quiet spell: the next goes through at once
        {9001, 2, 1},
        {12000, 1, 0},            // nothing held back since the last one
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        now_ms_ = steps[i].at_ms;
        EXPECT_EQ(limiter_.Admit(steps[i].key), steps[i].admitted) << "step " << i;
    }
}

TEST_F(RateLimiterTest, TheNoteNamesTheHeldBackCountOnlyWhenThereIsOne) {
    EXPECT_EQ(ratelimit::HeldBackNote(0), "");
    EXPECT_EQ(ratelimit::HeldBackNote(9999), " (and 9999 more like it not logged)");
}

// Events from several threads at one instant: exactly one goes through, all the others are counted.
TEST_F(RateLimiterTest, ConcurrentEventsLetOneThroughAndCountTheRest) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2500;
    std::atomic<int> through{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) through += limiter_.Admit(7).has_value() ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(through.load(), 1);
    now_ms_ += 1000;
    EXPECT_EQ(limiter_.Admit(7), std::optional<uint64_t>(kThreads * kEach - 1));
}

}  // namespace
