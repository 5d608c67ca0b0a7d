/*
 * Starts one arrival proxy per run as a child of this same program, then turns the arrivals it
 * records into lag figures and percentiles, beside CPU time taken from rusage.
 */
#include "push_run.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

#include "net.h"

namespace livebench {

ProxyProcess::ProxyProcess(const RunSetup& setup, const std::string& name) : out_path_(setup.dir + "/" + name) {
    const int port = testsupport::FreeLoopbackPort();
    if (process_.Start({setup.self, "--proxy", std::to_string(port), std::to_string(setup.rtmp_port), out_path_},
                       out_path_ + ".log") &&
        testsupport::WaitForTcpPort(port, 5000)) {
        // port_ stays 0 unless the child started and its port accepted a TCP connection within 5
        // s; callers test this before pushing.
        port_ = port;
    }
}

std::vector<Arrival> ProxyProcess::Finish() {
    process_.Stop();
    return ReadArrivals(out_path_);
}

void AddLags(const BenchMedia& media, const std::vector<Arrival>& arrivals, int connection, char stream, PushRun* run) {
    std::vector<uint32_t> video_ts;
    for (const FrameRef& frame : media.schedule) {
        if (frame.video) video_ts.push_back(frame.ts_ms);
    }
    // Each arrival's offset from its frame's place in the schedule; the smallest is the punctual one.
    std::vector<double> offsets;
    for (const Arrival& a : arrivals) {
        if ((connection >= 0 && a.connection != connection) || (stream != '\0' && a.stream != stream)) continue;
        if (a.seq >= video_ts.size()) continue;
        // Arrival ns is in nanoseconds and the schedule is in milliseconds. Any base of the
        // arrival clock cancels once the smallest offset is subtracted: offsets 1000.5, 1001 and
        // 1000.5 give lags 0, 0.5 and 0.
        offsets.push_back(static_cast<double>(a.ns) / 1e6 - video_ts[a.seq]);
    }
    if (offsets.empty()) return;
    const double best = *std::min_element(offsets.begin(), offsets.end());
    for (double offset : offsets) run->lag_ms.push_back(offset - best);
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    // Nearest rank with rounding: ten values at 0.99 give 9.41, which is index 9, the largest; at
    // 0.5 they give index 5.
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double CpuSeconds(const rusage& usage) {
    auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return CpuSeconds(usage);
}

}  // namespace livebench
