// The warning line of an inbound message that is dropped: "Dropped message on <topic>: <why>", at most one
// per interval for each reason, the next one saying how many were held back.
#pragma once

#include <string>
#include <string_view>

#include "rate_limiter/rate_limiter.h"

namespace tessera {

class DropLog {
public:
    // now_ms defaults to the platform's monotonic clock.
    explicit DropLog(const char* module, ratelimit::Clock now_ms = {});
    DropLog(const DropLog&) = delete;
    DropLog& operator=(const DropLog&) = delete;

    void Report(int reason, std::string_view topic, const std::string& why);

private:
    const char* module_;
    ratelimit::RateLimiter limiter_;
};

}  // namespace tessera
