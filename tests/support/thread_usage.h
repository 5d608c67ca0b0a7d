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
// The threads alive now that were not in before. Threads of before that have gone since do not count: a
// joined thread may still be listed for a moment after its join returns (for long under qemu-user), so a
// count taken then is no baseline.
std::vector<std::string> ThreadsStartedSince(const std::vector<std::string>& before);
ThreadUsage UsageOfThread(const std::string& tid);

}  // namespace testsupport
