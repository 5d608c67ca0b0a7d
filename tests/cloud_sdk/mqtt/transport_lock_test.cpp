// The transport's lock: readers stand back for waiting writers, and still never miss their turn.
#include "infra/mqtt/transport_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tessera::mqtt {
namespace {

// A reader that lost the writers' wake-up would wait for ever; one not excluded would race the writes.
TEST(TransportLock, ReadersAndWritersTakeTurnsWithoutLosingAWakeUp) {
    TransportLock lock;
    constexpr int kWritesPerThread = 2000;
    int shared = 0;
    int seen = 0;
    std::atomic<int> writers_done{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < kWritesPerThread; ++i) {
                TransportLock::ForWrite write(lock);
                ++shared;
            }
            ++writers_done;
        });
    }
    while (writers_done < 2) {
        std::unique_lock<std::mutex> read = lock.ForRead();
        EXPECT_GE(shared, seen);
        seen = shared;
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(shared, 2 * kWritesPerThread);
}

}  // namespace
}  // namespace tessera::mqtt
