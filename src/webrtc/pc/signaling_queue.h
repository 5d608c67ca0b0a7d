// The signalling thread's work queue. The signalling thread is the caller's (the one that created the
// factory): it runs ProcessMessages in its own loop, and observer callbacks run there, in order.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/task_runner.h"

namespace webrtc {

class SignalingQueue final : public TaskRunner {
public:
    // The calling thread becomes the signalling thread.
    SignalingQueue() : owner_(std::this_thread::get_id()) {}

    void PostTask(Task task) override { PostDelayedTask(std::move(task), 0); }
    void PostDelayedTask(Task task, int64_t delay_ms) override;
    bool IsCurrent() const override { return std::this_thread::get_id() == owner_; }

    // Runs the work that is due, waiting up to wait_ms for some to arrive; the number of tasks run.
    int ProcessMessages(int wait_ms);

private:
    const std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<int64_t, Task> pending_;  // by due time in microseconds; guarded by mutex_
};

}  // namespace webrtc
