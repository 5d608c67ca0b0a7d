// A clock that moves only when told and a task runner that runs what is due when told, so that the send
// stream's pacing and reports can be stepped through without sleeping.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/clock.h"
#include "base/packet_transport.h"
#include "base/task_runner.h"

namespace webrtc {

class ManualClock final : public Clock {
public:
    int64_t NowMs() const override { return now_us_ / 1000; }
    int64_t NowUs() const override { return now_us_; }
    void AdvanceMs(int64_t ms) { now_us_ += ms * 1000; }

private:
    int64_t now_us_ = 1000000;
};

class ManualTaskRunner final : public TaskRunner {
public:
    explicit ManualTaskRunner(ManualClock* clock) : clock_(clock) {}
    ~ManualTaskRunner() override { RunAllPending(); }
    void PostTask(Task task) override { PostDelayedTask(std::move(task), 0); }
    void PostDelayedTask(Task task, int64_t delay_ms) override {
        tasks_.emplace(clock_->NowMs() + delay_ms, std::move(task));
    }
    bool IsCurrent() const override { return true; }

    // Runs every task due by now, including those they post for now.
    size_t RunDue() {
        size_t ran = 0;
        while (!tasks_.empty() && tasks_.begin()->first <= clock_->NowMs()) {
            Task task = std::move(tasks_.begin()->second);
            tasks_.erase(tasks_.begin());
            task();
            ++ran;
        }
        return ran;
    }
    // Steps the clock 1 ms at a time for ms milliseconds, running what falls due.
    void AdvanceMs(int64_t ms) {
        for (int64_t i = 0; i < ms; ++i) {
            clock_->AdvanceMs(1);
            RunDue();
        }
    }
    // Runs what is still queued whatever its time, once, so that nothing is left holding references.
    void RunAllPending() {
        std::multimap<int64_t, Task> tasks;
        tasks.swap(tasks_);
        for (auto& entry : tasks) entry.second();
    }

private:
    ManualClock* clock_;
    std::multimap<int64_t, Task> tasks_;
};

class CapturingTransport final : public PacketTransport {
public:
    bool SendPacket(const uint8_t* data, size_t len) override {
        packets.emplace_back(data, data + len);
        return true;
    }
    std::vector<std::vector<uint8_t>> packets;
};

}  // namespace webrtc
