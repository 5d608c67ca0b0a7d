/*
 * Runs one worker thread that both executes posted tasks and reads datagrams from one UDP socket
 * bound to 127.0.0.1. Tasks wait in tasks_ under mutex_ with an absolute due time in microseconds.
 * Run alternates between RunDueTasks, which moves due tasks into due_ and runs them outside the
 * lock, and a poll on the socket and an eventfd, with a timeout that reaches the next due task. An
 * immediate post from another thread writes the eventfd so the poll returns early. SendPacket uses
 * send, so it relies on Connect having set the peer; Start begins the loop, and Stop joins the
 * thread and then runs what is left on the caller's thread.
 */
#include "loopback_network_thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "base/clock.h"

namespace webrtc {
namespace {
// Caps each poll wait at 50 ms, so running_ is checked again at least that often even with no
// wake-up and no queued task.
constexpr int64_t kMaxWaitUs = 50000;
}

// Sized to 65536 bytes, at least the largest UDP payload, so one recv always gets the whole
// datagram.
LoopbackNetworkThread::LoopbackNetworkThread() : datagram_(65536) {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port stays zero, so the kernel picks a free port on the loopback address.
    bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    // Asks for a send buffer of 4 << 20 = 4194304 bytes so that a burst of datagrams can queue in
    // the kernel.
    int buffer = 4 << 20;
    setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // With both tables reserved, posting and running tasks do not reallocate until more than 1024
    // tasks are pending at once.
    tasks_.reserve(1024);
    due_.reserve(1024);
}

LoopbackNetworkThread::~LoopbackNetworkThread() {
    // Stop comes first so that the thread no longer polls the descriptors when they are closed.
    Stop();
    close(socket_);
    close(wake_);
}

bool LoopbackNetworkThread::Connect(int port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(static_cast<uint16_t>(port));
    return connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
}

void LoopbackNetworkThread::Start(Receiver on_datagram) {
    receiver_ = std::move(on_datagram);
    // Set before the thread starts, so the first check in Run sees true.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void LoopbackNetworkThread::Stop() {
    // Only a started thread is joined; Stop on a thread never started, or already stopped, just
    // runs the queued tasks.
    if (thread_.joinable()) {
        running_ = false;
        // Writing the eventfd makes a blocked poll return at once instead of after up to 50 ms.
        uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        thread_.join();
    }
    // Leftover tasks are swapped out under the lock and run without it, whatever their due time;
    // tasks they post land in tasks_ and are not run here.
    std::vector<Entry> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left.swap(tasks_);
    }
    for (Entry& entry : left) entry.task();
}

void LoopbackNetworkThread::PostDelayedTask(Task task, int64_t delay_ms) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Due time is absolute: a 30 ms delay posted at 2000000 us is due at 2030000 us.
        tasks_.push_back({SystemClock().NowUs() + delay_ms * 1000, std::move(task)});
    }
    // Only an immediate post from another thread writes the eventfd; every other task waits for
    // the next pass of Run.
    if (delay_ms == 0 && !IsCurrent()) {
        uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    }
}

bool LoopbackNetworkThread::SendPacket(const uint8_t* data, size_t len) {
    // A send counts as success only when the whole datagram was accepted.
    return send(socket_, data, len, 0) == static_cast<ssize_t>(len);
}

void LoopbackNetworkThread::Invoke(const std::function<void()>& task) {
    // done lives on this stack frame; the reference capture stays valid because the wait returns
    // only after set_value.
    std::promise<void> done;
    PostTask([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

void LoopbackNetworkThread::Run() {
    while (running_) {
        int64_t wait_us = RunDueTasks();
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // Rounds up to whole milliseconds so a few microseconds left do not become a zero timeout:
        // 1500 us gives (1500 + 999) / 1000 = 2 ms.
        int timeout_ms = static_cast<int>((wait_us + 999) / 1000);
        // A timeout or an error goes straight back to running due tasks.
        if (poll(fds, 2, timeout_ms) <= 0) continue;
        // Reading the eventfd resets its counter, so the next poll can block again.
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            (void)!read(wake_, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) Receive();
    }
}

int64_t LoopbackNetworkThread::RunDueTasks() {
    int64_t now = SystemClock().NowUs();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Keeps the order of posting among the tasks that stay and among those that run.
        size_t kept = 0;
        // Compacts tasks_ in place: entries not yet due slide down to index kept, due ones move
        // into due_, and resize drops the moved-from tail.
        for (Entry& entry : tasks_) {
            if (entry.due_us <= now) {
                due_.push_back(std::move(entry.task));
            } else {
                // Skips a self-move when nothing has been removed yet.
                if (&tasks_[kept] != &entry) tasks_[kept] = std::move(entry);
                ++kept;
            }
        }
        tasks_.resize(kept);
    }
    // Run outside the lock so that a task can post further tasks without blocking on mutex_.
    for (Task& task : due_) task();
    due_.clear();
    // Measured after running: the tasks just run may have posted new ones.
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t next = now + kMaxWaitUs;
    for (const Entry& entry : tasks_) next = std::min(next, entry.due_us);
    // Never negative: with a task due at now + 20000 us and 3000 us spent running tasks, this
    // returns 17000.
    return std::max<int64_t>(0, next - SystemClock().NowUs());
}

void LoopbackNetworkThread::Receive() {
    ssize_t len = recv(socket_, datagram_.data(), datagram_.size(), MSG_DONTWAIT);
    // An empty datagram, an error or no receiver delivers nothing.
    if (len > 0 && receiver_) receiver_(datagram_.data(), static_cast<size_t>(len));
}

}  // namespace webrtc
