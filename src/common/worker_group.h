// The pool workers one session hands out, so that its stop can wait until every one has returned.
#pragma once

#include <condition_variable>
#include <mutex>

#include "common/task_closure.h"

class WorkerGroup {
public:
    WorkerGroup() = default;
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Hands work to the pool as a member of the group; false when the pool refused it.
    template <typename Work>
    bool Start(ThreadPool* pool, Work work) {
        Join();
        if (PostJob(pool, [this, work = std::move(work)]() mutable {
                work();
                Leave();  // last: the owner may be destroyed from here on
            })) {
            return true;
        }
        Leave();
        return false;
    }

    // Returns once every member has returned; never call it on a member.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return members_ == 0; });
    }

private:
    void Join() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++members_;
    }
    void Leave() {
        std::lock_guard<std::mutex> lock(mutex_);
        --members_;
        idle_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    int members_ = 0;
};
