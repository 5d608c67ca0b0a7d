// What this process's other threads cost, from /proc/self/task: CPU time and how often they woke.
#pragma once

#include <cstdint>

namespace testsupport {

struct ThreadUsage {
    uint64_t cpu_ns = 0;   // time on a processor (schedstat)
    uint64_t wakeups = 0;  // voluntary context switches: each sleep ended once
};

// Summed over every thread of the process but the calling one.
ThreadUsage OtherThreadsUsage();

}  // namespace testsupport
