// A clock for the pacing of the message service's warnings about dropped messages that stands still until
// a test moves it: a burst of refusals falls into one interval, and each case of a table into one of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "biz/user_interface/message_service.h"

namespace messagingtest {

class DropClock {
public:
    // Paces the message service of the running SDK (after ov_init); the clock must outlive it.
    void Install() {
        MessageService::GetInstance()->SetDropClock([this] { return now_ms_.load(); });
    }
    void PassInterval() { now_ms_ += 1000; }

private:
    std::atomic<uint64_t> now_ms_{0};
};

}  // namespace messagingtest
