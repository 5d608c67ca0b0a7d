// What this process's other threads cost, from /proc/self/task: CPU time and how often they woke.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ThreadUsage {
    uint64_t cpu_ns = 0;   // time on a processor (schedstat)
    uint64_t wakeups = 0;  // voluntary context switches: each sleep ended once
};

// Summed over every thread of the process but the calling one.
ThreadUsage OtherThreadsUsage();

// The ids of this process's threads, and what one of them has cost so far.
std::vector<std::string> ThreadIds();
ThreadUsage UsageOfThread(const std::string& tid);

}  // namespace testsupport
