// A thread that runs posted work in order: the network thread in the product, a manual runner in tests.
#pragma once

#include <cstdint>
#include <functional>

namespace webrtc {

class TaskRunner {
public:
    using Task = std::function<void()>;
    virtual ~TaskRunner() = default;
    // Queues task to run on the runner's thread; callable from any thread.
    virtual void PostTask(Task task) = 0;
    // Queues task to run no sooner than delay_ms from now.
    virtual void PostDelayedTask(Task task, int64_t delay_ms) = 0;
    // True on the runner's own thread.
    virtual bool IsCurrent() const = 0;
};

}  // namespace webrtc
