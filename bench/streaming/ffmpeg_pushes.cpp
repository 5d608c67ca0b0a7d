// `ffmpeg -re -c copy` pushing the benchmark stream, one process per push, each measured by wait4.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "pushers.h"

namespace livebench {
namespace {

pid_t SpawnFfmpeg(const std::string& flv, const std::string& url) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Probing decodes the first frames, whose marked ends do not decode; a failure still shows in the status.
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "fatal", "-re", "-i", flv.c_str(), "-c", "copy", "-f", "flv",
               url.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace

PushRun RunFfmpegPushes(const BenchMedia& media, int pushes, const RunSetup& setup) {
    PushRun run;
    run.pushes = pushes;
    ProxyProcess proxy(setup, "ffmpeg" + std::to_string(pushes));
    if (proxy.port() == 0) return run;
    const std::string base = "rtmp://127.0.0.1:" + std::to_string(proxy.port()) + "/live/ffmpeg";
    const int64_t start_ns = MonotonicNs();
    std::vector<pid_t> children;
    for (int i = 0; i < pushes; ++i) children.push_back(SpawnFfmpeg(media.flv_path, base + std::to_string(i)));
    run.ok = true;
    for (pid_t child : children) {
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            run.ok = false;
            continue;
        }
        run.cpu_s += CpuSeconds(usage);
        run.peak_rss_mib = std::max(run.peak_rss_mib, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    run.wall_s = static_cast<double>(MonotonicNs() - start_ns) / 1e9;
    const std::vector<Arrival> arrivals = proxy.Finish();
    // Numbered as the proxy accepted them, its own readiness probe included.
    std::set<int> connections;
    for (const Arrival& a : arrivals) connections.insert(a.connection);
    for (int connection : connections) AddLags(media, arrivals, connection, 'F', &run);
    run.seen = run.lag_ms.size();
    run.sent = static_cast<size_t>(pushes) * media.video_frames;
    return run;
}

}  // namespace livebench
