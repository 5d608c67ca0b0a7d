// A test stand-in for a peer connection's network thread and selected ICE pair: one thread that runs
// posted tasks and reads one UDP socket on 127.0.0.1, connected to a single loopback peer. Posting does
// not allocate once the task table has grown to its working size, so it can carry allocation counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/packet_transport.h"
#include "base/task_runner.h"

namespace webrtc {

class LoopbackNetworkThread final : public TaskRunner, public PacketTransport {
public:
    using Receiver = std::function<void(const uint8_t* data, size_t len)>;

    LoopbackNetworkThread();
    ~LoopbackNetworkThread() override;

    // Sends to and receives from 127.0.0.1:port only.
    bool Connect(int port);
    void Start(Receiver on_datagram);
    // Joins the thread, then runs every task still queued once, so none is left holding a reference.
    void Stop();

    void PostTask(Task task) override { PostDelayedTask(std::move(task), 0); }
    void PostDelayedTask(Task task, int64_t delay_ms) override;
    bool IsCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }
    bool SendPacket(const uint8_t* data, size_t len) override;

    // Runs task on the thread and waits for it.
    void Invoke(const std::function<void()>& task);

private:
    struct Entry {
        int64_t due_us;
        Task task;
    };

    void Run();
    int64_t RunDueTasks();  // returns microseconds to the next task (capped)
    void Receive();

    int socket_ = -1;
    int wake_ = -1;
    Receiver receiver_;
    std::mutex mutex_;
    std::vector<Entry> tasks_;
    std::vector<Task> due_;
    std::vector<uint8_t> datagram_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace webrtc
