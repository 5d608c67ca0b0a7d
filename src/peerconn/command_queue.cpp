#include "command_queue.h"

#include <chrono>

namespace peerconn {

void CommandQueue::Push(InterMess command) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(std::move(command));
    pushed_.notify_one();
    if (waker_) waker_();
}

std::optional<InterMess> CommandQueue::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!gate_open_ || commands_.empty()) return std::nullopt;
    InterMess command = std::move(commands_.front());
    commands_.pop_front();
    gate_open_ = false;
    return command;
}

void CommandQueue::Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_open_ = true;
}

bool CommandQueue::Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_.empty();
}

void CommandQueue::WaitForCommand(int wait_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    pushed_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return !commands_.empty() || woken_; });
    woken_ = false;
}

void CommandQueue::Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    pushed_.notify_one();
    if (waker_) waker_();
}

void CommandQueue::SetWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(mutex_);
    waker_ = std::move(waker);
}

}  // namespace peerconn
