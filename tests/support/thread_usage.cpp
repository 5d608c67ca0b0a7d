/*
 * Measures the CPU time and voluntary context switches of this process's threads from the
 * schedstat and status files under /proc/self/task/<tid>. Thread ids are the sorted directory
 * names there. OtherThreadsUsage sums every thread except the caller, which it finds through the
 * gettid syscall.
 */
#include "thread_usage.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "net.h"

namespace testsupport {
namespace {

uint64_t CpuNs(const std::string& task) {
    std::ifstream schedstat(task + "/schedstat");
    uint64_t ns = 0;
    // The first schedstat field is the time on a processor in nanoseconds. If the thread has
    // exited, the read fails and ns stays 0.
    schedstat >> ns;
    return ns;
}

uint64_t Wakeups(const std::string& task) {
    std::ifstream status(task + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        // For a line "voluntary_ctxt_switches:\t42", the text after the key is "\t42"; stoull
        // skips the leading whitespace and gives 42.
        if (line.compare(0, key.size(), key) == 0) return std::stoull(line.substr(key.size()));
    }
    return 0;
}

}  // namespace

ThreadUsage OtherThreadsUsage() {
    const std::string self = std::to_string(syscall(SYS_gettid));
    ThreadUsage usage;
    for (const std::string& tid : ThreadIds()) {
        // The caller is left out, so the thread taking the measurement does not count itself.
        if (tid == self) continue;
        const ThreadUsage thread = UsageOfThread(tid);
        usage.cpu_ns += thread.cpu_ns;
        usage.wakeups += thread.wakeups;
    }
    return usage;
}

std::vector<std::string> ThreadIds() { return FileNames("/proc/self/task"); }

std::vector<std::string> ThreadsStartedSince(const std::vector<std::string>& before) {
    std::vector<std::string> started;
    for (const std::string& tid : ThreadIds()) {
        if (std::find(before.begin(), before.end(), tid) == before.end()) started.push_back(tid);
    }
    return started;
}

ThreadUsage UsageOfThread(const std::string& tid) {
    const std::string task = "/proc/self/task/" + tid;
    return ThreadUsage{CpuNs(task), Wakeups(task)};
}

}  // namespace testsupport
