// Peer-to-peer viewing of the demo device through mosquitto on loopback: the viewer's times over a series
// of viewers one after another, and the device process's resident memory and CPU with 0, 1 and 4
// viewers watching, printed beside the figures of a widely used camera WebRTC SDK.
#include <cjson/cJSON.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "demo_harness.h"

namespace {

using demotest::DemoProgram;
using testsupport::ReadFile;

// The anchor: about 80 ms from connection to first frame, about 5.7 MB more resident for the first viewer.
constexpr double kAnchorFirstFrameMs = 80;
constexpr double kAnchorFirstViewerKiB = 5.7 * 1000 * 1000 / 1024;
constexpr int kWindowS = 5;

long ResidentKiB(pid_t pid) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// User plus system CPU seconds of the process so far.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    unsigned long utime = 0, stime = 0;
    // Fields 14 and 15 (utime, stime) follow the state, which is field 3.
    std::sscanf(stat.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Share of one core the process used over the window.
double CoreShare(pid_t pid) {
    const double before = CpuSeconds(pid);
    sleep(kWindowS);
    return (CpuSeconds(pid) - before) / kWindowS;
}

struct Percentiles {
    double median = 0;
    double p99 = 0;
};

Percentiles Of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
    };
    return {at(0.5), at(0.99)};
}

class Bench {
public:
    bool Start() {
        if (!media_.Make() || !broker_.Start() || !coturn_.Start()) return false;
        if (!demo_.Start(media_.path(), broker_.device(),
                         DemoProgram::BrokerArgs(broker_.port(), broker_.certs().Path("ca.crt")))) {
            return false;
        }
        return demo_.WaitForCount("Cloud Connected", 1);
    }

    pid_t device() const { return demo_.pid(); }

    // A viewer that watches for seconds and then leaves with "stopP2p".
    void StartViewer(const std::string& session, double seconds) {
        std::vector<std::string> argv = demotest::CloudViewerArgs(broker_, coturn_.port(), session, dir_.File(session));
        argv.insert(argv.end(), {"--watch", std::to_string(seconds), "--stop-p2p"});
        viewers_.push_back(std::make_unique<testsupport::ChildProcess>());
        viewers_.back()->Start(argv, dir_.File(session + ".log"));
    }

    bool Streaming(const std::string& session) const {
        return testsupport::Eventually(
            [&] { return ReadFile(dir_.File(session + ".log")).find("asked for the stream") != std::string::npos; },
            3000);
    }

    void WaitForViewers() {
        for (auto& viewer : viewers_) testsupport::Eventually([&] { return !viewer->Running(); }, 6000);
        viewers_.clear();
    }

    // The viewer's figure name from its summary, or a negative value when it has none.
    double Figure(const std::string& session, const char* name) const {
        cJSON* summary = cJSON_Parse(ReadFile(dir_.File(session + "/summary.json")).c_str());
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(summary, name);
        const double figure = cJSON_IsNumber(value) ? value->valuedouble : -1;
        cJSON_Delete(summary);
        return figure;
    }

private:
    demotest::DemoMediaDir media_;
    tessera::testing::BrokerFixture broker_{"server", demotest::DemoDevice()};
    testsupport::CoturnPeer coturn_;
    testsupport::TempDir dir_;
    DemoProgram demo_;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> viewers_;
};

// Viewers without the figure (they failed) are left out and counted.
void PrintTimes(const char* what, std::vector<double> values, const char* goal) {
    const auto failed = std::count_if(values.begin(), values.end(), [](double v) { return v < 0; });
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (failed > 0) std::printf("%s %ld viewer(s) without this figure\n", what, static_cast<long>(failed));
    const Percentiles p = Of(values);
    std::printf("%-44s median %7.1f ms, p99 %7.1f ms over %zu viewers%s\n", what, p.median, p.p99, values.size(), goal);
}

struct Load {
    long kib = 0;
    double core = 0;
};

// Starts count viewers at once and measures the device while they all stream.
Load MeasureWatching(Bench& bench, int count) {
    for (int i = 0; i < count; ++i) bench.StartViewer("watch" + std::to_string(count) + "_" + std::to_string(i), 12);
    for (int i = 0; i < count; ++i) bench.Streaming("watch" + std::to_string(count) + "_" + std::to_string(i));
    sleep(2);
    Load load;
    load.kib = ResidentKiB(bench.device());
    load.core = CoreShare(bench.device());
    std::printf("device with %d viewer(s): %ld KiB resident, %.2f%% of a core\n", count, load.kib, 100 * load.core);
    bench.WaitForViewers();
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    const int viewers = argc > 1 ? std::atoi(argv[1]) : 20;
    Bench bench;
    if (!bench.Start()) {
        std::fprintf(stderr, "could not start mosquitto, coturn and the demo device\n");
        return 1;
    }
    sleep(2);
    Load idle;
    idle.kib = ResidentKiB(bench.device());
    idle.core = CoreShare(bench.device());
    std::printf("device idle: %ld KiB resident, %.2f%% of a core\n", idle.kib, 100 * idle.core);

    std::vector<double> answer, delivered, connected, checks, first_frame;
    for (int i = 0; i < viewers; ++i) {
        const std::string session = "bench_" + std::to_string(i);
        bench.StartViewer(session, 1);
        bench.WaitForViewers();
        answer.push_back(bench.Figure(session, "offer_to_answer_ms"));
        delivered.push_back(bench.Figure(session, "offer_delivered_to_answer_ms"));
        connected.push_back(bench.Figure(session, "answer_to_ice_ms"));
        checks.push_back(bench.Figure(session, "candidates_to_ice_ms"));
        first_frame.push_back(bench.Figure(session, "start_to_first_frame_ms"));
    }
    PrintTimes("offer sent -> answer received (via broker):", answer, "");
    PrintTimes("offer delivered by broker -> answer received:", delivered, " (goal 30 ms, plus one hop)");
    PrintTimes("answer -> ICE connected:", connected, "");
    PrintTimes("  of which the checks, after the candidates:", checks, "");
    PrintTimes("startStreaming -> first complete key frame:", first_frame, " (goal 150 ms)");
    std::printf("  first key frame median / anchor SDK's 80 ms: %.2f\n", Of(first_frame).median / kAnchorFirstFrameMs);

    const Load one = MeasureWatching(bench, 1);
    const Load four = MeasureWatching(bench, 4);
    // The first viewer also starts the camera's live stream; the others only add their connections.
    std::printf("first viewer (with the live stream it starts): +%ld KiB, +%.2f%% of a core; "
                "anchor SDK's first viewer about +%.0f KiB (ratio %.2f)\n",
                one.kib - idle.kib, 100 * (one.core - idle.core), kAnchorFirstViewerKiB,
                static_cast<double>(one.kib - idle.kib) / kAnchorFirstViewerKiB);
    std::printf("each further viewer: +%ld KiB, +%.2f%% of a core (goal under 1024 KiB)\n",
                (four.kib - one.kib) / 3, 100 * (four.core - one.core) / 3);
    return 0;
}
