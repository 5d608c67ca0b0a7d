// The warning line of an inbound message that is dropped: "Dropped message on <topic>: <why>", five per
// second for each reason, then one at the second's end that counts the ones not logged and names the
// topic and reason of the last line let through.
// Threads: Report from any thread. On the default clock the count is written from the log's own timer
// thread; under a caller's clock, by whoever calls FlushEnded after it moved.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "rate_limiter/paced_log.h"

namespace tessera {

class DropLog {
public:
    // now_ms empty: the monotonic clock, with a timer of its own.
    explicit DropLog(const char* module, ratelimit::Clock now_ms = {});
    DropLog(const DropLog&) = delete;
    DropLog& operator=(const DropLog&) = delete;

    void Report(int reason, std::string_view topic, const std::string& why);
    void FlushEnded() { paced_.FlushEnded(); }

private:
    ratelimit::PacedLog::Flush HeldWriter();
    void WriteHeld(int reason, uint64_t held);

    const char* module_;
    std::mutex last_mutex_;
    std::map<int, std::string> last_what_;  // by reason: "<topic>: <why>" of the last line let through
    ratelimit::PacedLog paced_;  // declared last, so destroyed first: its timer and last flush use the above
};

}  // namespace tessera
