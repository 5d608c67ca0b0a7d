#include "common/task_closure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "common/worker_group.h"

namespace {

// A move-only piece of work that notes, through a shared counter, when it is freed.
struct Work {
    std::unique_ptr<int> payload = std::make_unique<int>(7);
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

TEST(TaskClosureTest, QueuedWorkRunsOnceOnTheQueueThreadAndIsFreedAfterwards) {
    Work work;
    std::weak_ptr<int> alive = work.alive;
    std::promise<std::thread::id> ran_on;
    std::atomic<int> runs{0};
    {
        TimerService queue("ClosureQueue");
        ASSERT_EQ(queue.Start(), 0);
        ASSERT_EQ(PostTask(&queue, [w = std::move(work), &ran_on, &runs]() mutable {
                      EXPECT_EQ(*w.payload, 7);
                      ++runs;
                      ran_on.set_value(std::this_thread::get_id());
                  }),
                  0);
        EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
    }  // the queue's end waits for the task's recycle step
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(alive.expired());
}

TEST(TaskClosureTest, RefusedWorkIsFreedWithoutRunning) {
    TimerService never_started("Idle");
    ThreadPool stopped("Stopped");
    Work work;
    std::weak_ptr<int> alive = work.alive;
    bool ran = false;
    EXPECT_EQ(PostTask(&never_started, [w = std::move(work), &ran] { ran = true; }), -1);
    EXPECT_TRUE(alive.expired());
    Work job;
    alive = job.alive;
    EXPECT_FALSE(PostJob(&stopped, [j = std::move(job), &ran] { ran = true; }));
    EXPECT_TRUE(alive.expired());
    EXPECT_FALSE(ran);
}

// A stop waits for every member of the group, also one that started after the others had finished.
TEST(WorkerGroupTest, WaitReturnsOnlyAfterEveryMemberHasReturned) {
    ThreadPool pool("Group");
    ASSERT_EQ(pool.Start(3), 0);
    for (int round = 0; round < 50; ++round) {
        WorkerGroup group;
        std::atomic<int> finished{0};
        std::atomic<bool> release{false};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(group.Start(&pool, [&] {
                while (!release) std::this_thread::yield();
                ++finished;
            }));
        }
        release = true;
        group.Wait();
        EXPECT_EQ(finished, 3);
    }
    pool.stop();
    WorkerGroup refused;
    EXPECT_FALSE(refused.Start(&pool, [] {}));
    refused.Wait();  // a refused member does not count
}

}  // namespace
