// The one thread that owns every socket of every peer connection: a libevent loop that also runs posted
// and delayed work in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/task_runner.h"

struct event;
struct event_base;

namespace webrtc {

class NetworkThread final : public TaskRunner {
public:
    // Starts the thread.
    NetworkThread();
    // Stops the loop and joins the thread; work still queued is dropped without running.
    ~NetworkThread() override;
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    void PostTask(Task task) override { PostDelayedTask(std::move(task), 0); }
    void PostDelayedTask(Task task, int64_t delay_ms) override;
    bool IsCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }
    // The loop, for sockets; use only on this thread.
    event_base* base() const { return base_; }
    // One datagram buffer for every socket of this loop, which reads them one at a time; use only on this thread.
    uint8_t* receive_buffer() const { return receive_buffer_.get(); }
    static constexpr size_t kReceiveBufferBytes = 65536;

private:
    static void OnEvent(int fd, short what, void* arg);  // evutil_socket_t is int here
    static void OnTimer(int fd, short what, void* arg);
    void RunDue();
    void ArmTimer(int64_t wait_us);

    event_base* base_ = nullptr;
    std::unique_ptr<uint8_t[]> receive_buffer_{new uint8_t[kReceiveBufferBytes]};
    event* wake_ = nullptr;
    int timer_fd_ = -1;
    event* timer_ = nullptr;
    std::mutex mutex_;
    std::multimap<int64_t, Task> pending_;  // by due time in microseconds; guarded by mutex_
    bool stopping_ = false;                 // guarded by mutex_
    std::thread thread_;
};

}  // namespace webrtc
