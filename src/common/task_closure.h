// Typed work for the task queues and the pool: a move-only callable carried in the queues' plain records,
// so callers hand over what they capture instead of a void* cast back on the other side.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "common/thread_pool.h"
#include "common/timer_service.h"

namespace task_closure {

template <typename Work>
void Run(void* arg) {
    (*static_cast<Work*>(arg))();
}

template <typename Work>
void Free(void* arg) {
    delete static_cast<Work*>(arg);
}

// A pool runs every job it took, even while stopping, so the job frees its work itself.
template <typename Work>
void RunOnce(void* arg) {
    std::unique_ptr<Work> work(static_cast<Work*>(arg));
    (*work)();
}

}  // namespace task_closure

// Queues work on a task queue: it runs once on the queue's thread and is freed by the task's recycle step.
// 0 when queued; -1 when the queue refused it, in which case the work is freed here without running.
template <typename F>
int PostTask(TimerService* queue, F&& work) {
    using Work = std::decay_t<F>;
    auto owned = std::make_unique<Work>(std::forward<F>(work));
    TimerTaskProperty task;
    task.process = task_closure::Run<Work>;
    task.recycle = task_closure::Free<Work>;
    task.arg = owned.get();
    if (queue->AddTask(task, 0) != 0) return -1;
    owned.release();  // the task's until its recycle step
    return 0;
}

// Hands work to a pool worker, which runs and frees it. false when the pool refused it (work freed here).
template <typename F>
bool PostJob(ThreadPool* pool, F&& work) {
    using Work = std::decay_t<F>;
    auto owned = std::make_unique<Work>(std::forward<F>(work));
    if (!pool->AddJob(task_closure::RunOnce<Work>, owned.get())) return false;
    owned.release();
    return true;
}
