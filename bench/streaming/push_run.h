// One measured run of some simultaneous pushes of the benchmark stream through the arrival proxy, and
// what both kinds of pusher share: the proxy's process and the figures made of its arrivals.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

#include "arrival_proxy.h"
#include "bench_media.h"
#include "process.h"

namespace livebench {

struct PushRun {
    int pushes = 0;
    double wall_s = 0;
    double cpu_s = 0;               // every pusher together
    double camera_cpu_s = 0;        // the SDK's run only: of cpu_s, the camera threads' work outside ov_ calls
    std::vector<double> latency_ms;  // from the call to the arrival (the SDK only)
    std::vector<double> lag_ms;      // arrival later than the connection's most punctual frame
    double peak_rss_mib = 0;         // the SDK: the whole process; ffmpeg: its largest process
    double rss_before_sdk_mib = 0;   // the SDK's run only: the process before ov_init (program, libraries, harness)
    size_t sent = 0;                 // video frames handed over
    size_t seen = 0;                 // video frames whose marker arrived
    size_t refused = 0;              // frames the pusher did not take
    bool ok = false;
};

// Where a run sends and how the proxy is started: this program again, with "--proxy".
struct RunSetup {
    std::string self;
    std::string dir;
    int rtmp_port = 0;
};

// The proxy of one run, in front of nginx.
class ProxyProcess {
public:
    // Starts it on a free loopback port; port() is 0 when it did not come up.
    ProxyProcess(const RunSetup& setup, const std::string& name);
    int port() const { return port_; }
    // Stops it and returns what it saw.
    std::vector<Arrival> Finish();

private:
    testsupport::ChildProcess process_;
    std::string out_path_;
    int port_ = 0;
};

// Adds to run the arrival lag of every marker of the given connection or stream ('\0': any).
void AddLags(const BenchMedia& media, const std::vector<Arrival>& arrivals, int connection, char stream, PushRun* run);
double Percentile(std::vector<double> values, double fraction);
// User plus system time.
double CpuSeconds(const rusage& usage);
double CpuSeconds(int who);  // of getrusage(who)

}  // namespace livebench
