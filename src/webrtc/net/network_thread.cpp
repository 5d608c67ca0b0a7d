#include "net/network_thread.h"

#include <event2/event.h>
#include <event2/thread.h>

#include <vector>

#include "base/clock.h"

namespace webrtc {
namespace {

void UsePthreadsOnce() {
    static const int done = evthread_use_pthreads();
    (void)done;
}

}  // namespace

NetworkThread::NetworkThread() {
    UsePthreadsOnce();
    base_ = event_base_new();
    wake_ = event_new(base_, -1, 0, &NetworkThread::OnEvent, this);
    timer_ = event_new(base_, -1, 0, &NetworkThread::OnEvent, this);
    thread_ = std::thread([this] { event_base_loop(base_, EVLOOP_NO_EXIT_ON_EMPTY); });
}

NetworkThread::~NetworkThread() {
    // The loop itself breaks: a break asked for before the loop has started would be forgotten.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    event_active(wake_, EV_READ, 0);
    thread_.join();
    pending_.clear();  // what the dropped work holds (sockets) goes while the loop still exists
    event_free(wake_);
    event_free(timer_);
    event_base_free(base_);
}

void NetworkThread::PostDelayedTask(Task task, int64_t delay_ms) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.emplace(SystemClock().NowUs() + delay_ms * 1000, std::move(task));
    }
    event_active(wake_, EV_READ, 0);
}

void NetworkThread::OnEvent(int, short, void* arg) { static_cast<NetworkThread*>(arg)->RunDue(); }

void NetworkThread::RunDue() {
    std::vector<Task> due;
    int64_t next_us = -1;
    int64_t now_us = SystemClock().NowUs();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            event_base_loopbreak(base_);
            return;
        }
        auto end = pending_.upper_bound(now_us);
        for (auto it = pending_.begin(); it != end; ++it) due.push_back(std::move(it->second));
        pending_.erase(pending_.begin(), end);
        if (!pending_.empty()) next_us = pending_.begin()->first;
    }
    for (Task& task : due) task();
    if (next_us >= 0) {
        int64_t wait_us = std::max<int64_t>(0, next_us - SystemClock().NowUs());
        timeval tv{static_cast<time_t>(wait_us / 1000000), static_cast<suseconds_t>(wait_us % 1000000)};
        evtimer_add(timer_, &tv);
    }
}

}  // namespace webrtc
