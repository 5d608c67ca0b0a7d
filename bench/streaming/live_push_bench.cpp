// The SDK's live push from ov_stream_send_video to the relay's socket, for one to four simultaneous pushes
// of a 4 Mbit/s stream in real time, beside `ffmpeg -re -c copy` pushing the same stream in the same run:
// CPU per stream, latency from the call to the bytes' arrival in front of nginx, arrival lag, peak memory.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net.h"
#include "peers.h"
#include "pushers.h"

namespace {

using livebench::PushRun;

constexpr int kMaxPushes = 4;
constexpr double kGoalP50Ms = 1;  // one push, from the call to the bytes in front of nginx
constexpr double kGoalP99Ms = 5;
constexpr double kGoalCpuRatio = 0.5;  // CPU per stream against ffmpeg's
constexpr double kGoalRssMib = 6.5;

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

void PrintRow(const char* who, const PushRun& run) {
    const double cpu_per_stream = run.cpu_s / run.pushes;
    std::printf("%6d  %-6s  %7.3f s %5.2f %%  ", run.pushes, who, cpu_per_stream,
                100.0 * cpu_per_stream / run.wall_s);
    if (run.latency_ms.empty()) {
        std::printf("%8s %8s  ", "-", "-");
    } else {
        std::printf("%8.2f %8.2f  ", livebench::Percentile(run.latency_ms, 0.5), livebench::Percentile(run.latency_ms, 0.99));
    }
    std::printf("%8.2f %8.2f  %7.1f MiB  %zu/%zu seen, %zu refused%s\n", livebench::Percentile(run.lag_ms, 0.5),
                livebench::Percentile(run.lag_ms, 0.99), run.peak_rss_mib, run.seen, run.sent, run.refused,
                run.ok ? "" : "  (FAILED)");
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--proxy") {
        return livebench::RunArrivalProxy(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 15;
    testsupport::TempDir dir;
    livebench::BenchMedia media;
    if (seconds <= 0 || !livebench::PrepareMedia(dir.path(), seconds, &media)) {
        std::fprintf(stderr, "could not make the benchmark media with ffmpeg\n");
        return 1;
    }
    testsupport::NginxPeer nginx;
    if (!nginx.Start()) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const livebench::RunSetup setup{SelfPath(), dir.path(), nginx.rtmp_port()};
    std::printf("media: %zu video + %zu audio frames, %.2f Mbit/s, %d s, 1280x720 H.264 + AAC\n", media.video_frames,
                media.schedule.size() - media.video_frames, media.bytes * 8.0 / seconds / 1e6, seconds);
    std::printf("pushes  who     cpu/stream (of a core)  latency ms p50/p99  lag ms p50/p99  peak RSS\n");
    std::vector<PushRun> sdk, ffmpeg;
    for (int pushes = 1; pushes <= kMaxPushes; ++pushes) {
        sdk.push_back(livebench::RunSdkPushes(media, pushes, setup));
        PrintRow("sdk", sdk.back());
        ffmpeg.push_back(livebench::RunFfmpegPushes(media, pushes, setup));
        PrintRow("ffmpeg", ffmpeg.back());
    }
    // The SDK's process also runs the cameras, which read their frames from a file and sleep until each is
    // due, as ffmpeg does for itself; the second ratio leaves that out.
    bool cheaper = true, cheaper_own = true, punctual = true;
    for (int i = 0; i < kMaxPushes; ++i) {
        const double ffmpeg_cpu = ffmpeg[i].cpu_s / ffmpeg[i].pushes;
        const double ratio = sdk[i].cpu_s / sdk[i].pushes / ffmpeg_cpu;
        const double own_ratio = (sdk[i].cpu_s - sdk[i].camera_cpu_s) / sdk[i].pushes / ffmpeg_cpu;
        std::printf("ratio sdk/ffmpeg cpu per stream, %d push(es): %.2f; without the cameras' own work: %.2f\n",
                    i + 1, ratio, own_ratio);
        cheaper = cheaper && ratio <= kGoalCpuRatio;
        cheaper_own = cheaper_own && own_ratio <= kGoalCpuRatio;
        punctual = punctual && livebench::Percentile(sdk[i].lag_ms, 0.99) <= livebench::Percentile(ffmpeg[i].lag_ms, 0.99);
    }
    const double p50 = livebench::Percentile(sdk[0].latency_ms, 0.5), p99 = livebench::Percentile(sdk[0].latency_ms, 0.99);
    std::printf("goal: one push, latency p50 under %.0f ms and p99 under %.0f ms: %s (%.2f / %.2f ms)\n", kGoalP50Ms,
                kGoalP99Ms, Verdict(p50 < kGoalP50Ms && p99 < kGoalP99Ms), p50, p99);
    std::printf("goal: lag p99 no worse than ffmpeg's, 1 to %d pushes: %s\n", kMaxPushes, Verdict(punctual));
    std::printf("goal: CPU per stream at most %.1fx ffmpeg's: %s; without the cameras' own work: %s\n",
                kGoalCpuRatio, Verdict(cheaper), Verdict(cheaper_own));
    std::printf("goal: one push at most %.1f MiB resident: %s (%.1f MiB, %.1f MiB of it before ov_init)\n",
                kGoalRssMib, Verdict(sdk[0].peak_rss_mib <= kGoalRssMib), sdk[0].peak_rss_mib,
                sdk[0].rss_before_sdk_mib);
    nginx.Stop();
    bool ok = true;
    for (int i = 0; i < kMaxPushes; ++i) ok = ok && sdk[i].ok && ffmpeg[i].ok;
    return ok ? 0 : 1;
}
