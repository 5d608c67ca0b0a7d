// The rate limiter and the paced log under a clock the test moves by hand, and the paced log's own timer
// on the steady clock.
#include "rate_limiter/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "rate_limiter/paced_log.h"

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

// A burst of three per window: the first three of a key in a window go through, the rest are counted.
TEST_F(RateLimiterTest, ABurstPerWindowGoesThroughBeforeTheRestIsHeldBack) {
    RateLimiter limiter(1000, [this] { return now_ms_; }, 3);
    const std::vector<Step> steps = {
        {5000, 1, 0}, {5300, 1, 0}, {5600, 1, 0},  // a burst: each its own line
        {5700, 1, std::nullopt}, {5800, 1, std::nullopt},
        {5900, 2, 0},                              // another key
        {6000, 1, 2},                              // a new window, saying what the last one held back
        {6001, 1, 0}, {6002, 1, 0}, {6003, 1, std::nullopt},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        now_ms_ = steps[i].at_ms;
        EXPECT_EQ(limiter.Admit(steps[i].key), steps[i].admitted) << "step " << i;
    }
}

// The held-back counts are taken once their window has ended, each once, and only where there is one.
TEST_F(RateLimiterTest, TheCountsOfEndedWindowsAreTakenOnce) {
    using Taken = std::vector<std::pair<int, uint64_t>>;
    EXPECT_EQ(limiter_.NextEndMs(), std::nullopt);
    limiter_.Admit(1);
    limiter_.Admit(1);
    limiter_.Admit(1);
    now_ms_ = 5500;
    limiter_.Admit(2);
    limiter_.Admit(2);
    limiter_.Admit(3);  // nothing held back
    EXPECT_EQ(limiter_.NextEndMs(), std::optional<uint64_t>(6000));
    EXPECT_EQ(limiter_.TakeHeld(5999), Taken{});
    EXPECT_EQ(limiter_.TakeHeld(6000), (Taken{{1, 2}}));
    EXPECT_EQ(limiter_.NextEndMs(), std::optional<uint64_t>(6500));
    EXPECT_EQ(limiter_.TakeHeld(7000), (Taken{{2, 1}}));
    EXPECT_EQ(limiter_.TakeHeld(7000), Taken{});
    EXPECT_EQ(limiter_.NextEndMs(), std::nullopt);
    now_ms_ = 7000;
    EXPECT_EQ(limiter_.Admit(1), std::optional<uint64_t>(0));  // taken already: the next line has no note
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

// What a paced log flushed: the counts by key, in order.
class FlushRecord {
public:
    ratelimit::PacedLog::Flush Sink() {
        return [this](int key, uint64_t held) {
            std::lock_guard<std::mutex> lock(mutex_);
            flushed_.emplace_back(key, held);
        };
    }
    std::vector<std::pair<int, uint64_t>> Flushed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return flushed_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int, uint64_t>> flushed_;
};

using Flushed = std::vector<std::pair<int, uint64_t>>;

// Under the caller's clock the counts go out when the caller flushes after the window's end, and the
// destructor flushes what is left.
TEST(PacedLog, UnderTheCallersClockFlushesEndedWindowsAndTheRestAtTheEnd) {
    FlushRecord record;
    uint64_t now_ms = 0;
    {
        ratelimit::PacedLog log({1000, 2}, record.Sink(), [&] { return now_ms; });
        for (int i = 0; i < 10; ++i) EXPECT_EQ(log.Admit(4).has_value(), i < 2) << i;
        now_ms = 500;
        for (int i = 0; i < 3; ++i) log.Admit(5);
        log.FlushEnded();
        EXPECT_EQ(record.Flushed(), Flushed{});
        now_ms = 1000;
        log.FlushEnded();
        EXPECT_EQ(record.Flushed(), (Flushed{{4, 8}}));
    }
    EXPECT_EQ(record.Flushed(), (Flushed{{4, 8}, {5, 1}}));
}

// On the steady clock the log's own timer flushes each count when its window ends, with no further event;
// a later flood starts the timer again.
TEST(PacedLog, OnTheSteadyClockTheCountIsFlushedWhenTheWindowEnds) {
    FlushRecord record;
    ratelimit::PacedLog log({200, 2}, record.Sink());
    for (int round = 1; round <= 2; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) log.Admit(9);
        log.Admit(3);  // its own window, nothing held back
        while (record.Flushed().size() < static_cast<size_t>(round) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190)) << round;
        ASSERT_EQ(record.Flushed().size(), static_cast<size_t>(round));
        EXPECT_EQ(record.Flushed().back(), (std::pair<int, uint64_t>{9, 998}));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the windows close
    }
    EXPECT_EQ(record.Flushed().size(), 2u);
}

// A window that opened earlier and begins to hold back while the timer waits for a later one is flushed
// at its own end, not at the later one.
TEST(PacedLog, AnEarlierWindowThatBeginsToHoldBackWakesTheTimer) {
    FlushRecord record;
    ratelimit::PacedLog log({2000, 1}, record.Sink());
    const auto start = std::chrono::steady_clock::now();
    log.Admit(1);  // key 1's window opens, ending at 2 s
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    log.Admit(2);
    log.Admit(2);  // the timer waits for key 2's end, at 2.7 s
    log.Admit(1);  // key 1 holds back: its window ends first
    while (record.Flushed().empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(record.Flushed(), (Flushed{{1, 1}}));  // alone: key 2's window has not ended yet
}

// Events from several threads against the timer: every held-back event is counted exactly once, by a
// flush or by the note of a line let through.
TEST(PacedLog, ConcurrentEventsAreEachCountedOnce) {
    FlushRecord record;
    std::atomic<uint64_t> through{0};
    std::atomic<uint64_t> noted{0};
    constexpr int kThreads = 4;
    constexpr int kEach = 20000;
    {
        ratelimit::PacedLog log({5, 3}, record.Sink());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kEach; ++i) {
                    if (std::optional<uint64_t> held = log.Admit(i % 2)) {
                        ++through;
                        noted += *held;
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    uint64_t flushed = 0;
    for (const auto& [key, held] : record.Flushed()) flushed += held;
    EXPECT_EQ(through + noted + flushed, static_cast<uint64_t>(kThreads) * kEach);
}

}  // namespace
