#include "net/network_thread.h"

#include <event2/event.h>
#include <event2/thread.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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
    // Delayed work waits on a timerfd rather than a libevent timer: no time_t crosses into libevent, whose
    // timeval may be narrower than ours on a 32-bit target built with 64-bit time.
    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    timer_ = event_new(base_, timer_fd_, EV_READ | EV_PERSIST, &NetworkThread::OnTimer, this);
    event_add(timer_, nullptr);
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
    close(timer_fd_);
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

void NetworkThread::OnTimer(int fd, short, void* arg) {
    uint64_t expirations = 0;
    if (read(fd, &expirations, sizeof(expirations)) < 0) return;  // already drained by a wake
    static_cast<NetworkThread*>(arg)->RunDue();
}

void NetworkThread::ArmTimer(int64_t wait_us) {
    // A zero it_value would disarm the timer: wait at least a microsecond.
    wait_us = std::max<int64_t>(1, wait_us);
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(wait_us / 1000000);
    spec.it_value.tv_nsec = static_cast<long>(wait_us % 1000000) * 1000;
    timerfd_settime(timer_fd_, 0, &spec, nullptr);
}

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
        ArmTimer(next_us - SystemClock().NowUs());
    }
}

}  // namespace webrtc
