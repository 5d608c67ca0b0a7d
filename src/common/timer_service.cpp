/*
 * Runs each task queue on a one-worker pool: AddTask copies the task to the heap and queues
 * RunTask, which calls process, then recycle, then frees the copy. The three shared queues come
 * from Singleton, created by kind and drained by stopping the pool before deletion.
 */
#include "common/timer_service.h"

namespace {

constexpr const char* kTaskQueueNames[] = {"EventTimerService", "NetworkTimerService", "UserTimerService"};

}  // namespace

// kind indexes the name table directly, so it must be one of the three TaskQueueKind values.
TimerService* CreateTaskQueue(TaskQueueKind kind) { return new TimerService(kTaskQueueNames[kind]); }

void DrainTaskQueue(TimerService& queue) { queue.thread_pool_->stop(); }

TimerService::TimerService(const std::string& name) : thread_pool_(new ThreadPool(name)), extern_name_(name) {}

TimerService::~TimerService() { thread_pool_->stop(); }

int TimerService::Start() { return thread_pool_->Start(1); }

int TimerService::AddTask(const TimerTaskProperty& task, long /*delay_ms*/) {
    TimerTaskProperty* copy = new TimerTaskProperty(task);
    if (thread_pool_->AddJob(RunTask, copy)) return 0;
    // Refused: the copy is freed here and neither process nor recycle runs.
    delete copy;
    return -1;
}

void TimerService::RunTask(void* arg) {
    std::unique_ptr<TimerTaskProperty> task(static_cast<TimerTaskProperty*>(arg));
    if (task->process != nullptr) task->process(task->arg);
    if (task->recycle != nullptr) task->recycle(task->arg);
}

TimerService* TimerService::GetEventInstance() { return Singleton<TaskQueue<TASK_QUEUE_EVENT>>::GetInstance(); }
TimerService* TimerService::GetNetworkInstance() { return Singleton<TaskQueue<TASK_QUEUE_NETWORK>>::GetInstance(); }
TimerService* TimerService::GetUserInstance() { return Singleton<TaskQueue<TASK_QUEUE_USER>>::GetInstance(); }

void TimerService::DestroyEventInstance() { Singleton<TaskQueue<TASK_QUEUE_EVENT>>::DestroyInstance(); }
void TimerService::DestroyNetworkInstance() { Singleton<TaskQueue<TASK_QUEUE_NETWORK>>::DestroyInstance(); }
void TimerService::DestroyUserInstance() { Singleton<TaskQueue<TASK_QUEUE_USER>>::DestroyInstance(); }
