/*
 * Buffers user events between the MQTT handlers and Yield under one mutex, at most kCapacity at a
 * time. Refused pushes are counted, and their log line is paced.
 */
#include "services/thing_model/user_event_queue.h"

#include "infra/utils/sdk_log.h"

namespace tessera::thing {

UserEventQueue::UserEventQueue()
    : full_log_({1000, 5}, [](int, uint64_t held) {
          SDK_ERR("dm", "dm ipc list full: %llu more not logged", static_cast<unsigned long long>(held));
      }) {}

bool UserEventQueue::Push(UserEvent event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.size() >= kCapacity) {
        ++dropped_;
        if (std::optional<uint64_t> held = full_log_.Admit(0)) {
            SDK_ERR("dm", "dm ipc list full%s", ratelimit::HeldBackNote(*held).c_str());
        }
        return false;
    }
    events_.push_back(std::move(event));
    return true;
}

std::vector<UserEvent> UserEventQueue::Take(size_t max) {
    std::vector<UserEvent> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    while (!events_.empty() && taken.size() < max) {
        taken.push_back(std::move(events_.front()));
        events_.pop_front();
    }
    return taken;
}

size_t UserEventQueue::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

}  // namespace tessera::thing
