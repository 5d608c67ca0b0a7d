/*
 * Tasks are kept in a multimap keyed by due time, so tasks due at the same time run in posting
 * order. PostDelayedTask wakes a waiting ProcessMessages.
 */
#include "pc/signaling_queue.h"

#include <vector>

#include "base/clock.h"

namespace webrtc {

void SignalingQueue::PostDelayedTask(Task task, int64_t delay_ms) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.emplace(SystemClock().NowUs() + delay_ms * 1000, std::move(task));
    }
    changed_.notify_all();
}

int SignalingQueue::ProcessMessages(int wait_ms) {
    std::vector<Task> due;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        int64_t deadline_us = SystemClock().NowUs() + static_cast<int64_t>(wait_ms) * 1000;
        for (;;) {
            int64_t now_us = SystemClock().NowUs();
            auto end = pending_.upper_bound(now_us);
            // Leaves as soon as some task is due or the wait is over; with wait_ms 0 the deadline
            // is already now, so it does not wait.
            if (end != pending_.begin() || now_us >= deadline_us) {
                for (auto it = pending_.begin(); it != end; ++it) due.push_back(std::move(it->second));
                pending_.erase(pending_.begin(), end);
                break;
            }
            int64_t until_us = pending_.empty() ? deadline_us : std::min(deadline_us, pending_.begin()->first);
            changed_.wait_for(lock, std::chrono::microseconds(until_us - now_us));
        }
    }
    // Tasks run after the lock is released, so they can post more work, which waits for a later
    // call.
    for (Task& task : due) task();
    return static_cast<int>(due.size());
}

}  // namespace webrtc
