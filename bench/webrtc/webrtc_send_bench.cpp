// The peer-to-peer send path (send stream, pacer, store, encryption) carrying a 2 Mbit/s 25 fps H.264
// stream in real time to 1 and 4 viewers on loopback, beside `ffmpeg -re -c copy -f rtp` sending the
// same stream in the same run. Prints CPU per viewer and second with its ratio to ffmpeg's, heap
// allocations per frame in the steady state, resident memory per viewer with the store on, and the
// time from OnEncodedImage of a 100 KB key frame to its last packet on the socket.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "bench_stream.h"
#include "loopback_network_thread.h"
#include "media/rtp_send_stream.h"
#include "net.h"
#include "rtcp/rtcp_parser.h"

extern char** environ;

namespace {

using namespace webrtc;

constexpr size_t kWarmUpFrames = 50;
// What the P2P module asks for at 2 Mbit/s: two seconds of stream in 1200-byte packets.
constexpr uint16_t kStorePackets = 2000 * 2000 / 8 / 1200;

SendStreamConfig Config() {
    SendStreamConfig config;
    config.ssrc = 0xBE0C0001;
    config.payload_type = 102;
    config.key = {'b', 'e', 'n', 'c', 'h', 'k', 'e', 'y', '0', '1', '2', '3', '4', '5', '6', '7'};
    return config;
}

struct Viewer {
    LoopbackSink sink;
    LoopbackNetworkThread network;
    std::unique_ptr<SendStream> stream;

    explicit Viewer(PacketTransport* transport = nullptr) {
        network.Connect(sink.port());
        SendStreamEnvironment env;
        env.clock = &SystemClock();
        env.network = &network;
        env.transport = transport ? transport : &network;
        stream = CreateSendStream(Config(), env);
        network.Start([this](const uint8_t* data, size_t len) {
            if (IsRtcpPacket(data, len)) stream->OnRtcpPacket(data, len);
        });
        stream->SetStorePacketsStatus(true, kStorePackets);
        network.Invoke([this] { stream->SetTransportReady(true); });
    }
    ~Viewer() {
        stream.reset();
        network.Stop();
    }
};

EncodedImage Image(const facadetest::AccessUnit& unit, int64_t capture_ms) {
    EncodedImage image;
    image._buffer = unit.bytes.data();
    image._length = unit.bytes.size();
    image._frameType = unit.key_frame ? kVideoFrameKey : kVideoFrameDelta;
    image.capture_time_ms_ = capture_ms;
    image.frame_info_.rtc_frame_type_ = RTC_FrameType_Mixer_Video;
    return image;
}

struct SendRun {
    double cpu_per_viewer_s = 0;  // CPU seconds per viewer per second of stream
    double allocations_per_frame = 0;
    double rss_per_viewer_kib = 0;
};

// Feeds every frame at its time, as the camera's media thread does, to every viewer.
SendRun RunViewers(const BenchStream& stream, int count) {
    double rss_before = ResidentKiB();
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < count; ++i) viewers.push_back(std::make_unique<Viewer>());
    int64_t start = MonotonicUs();
    double cpu_start = CpuSeconds();
    uint64_t allocations_start = 0;
    for (size_t f = 0; f < stream.frames.size(); ++f) {
        if (f == kWarmUpFrames) allocations_start = AllocationCount();
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(start + static_cast<int64_t>(f) * 40000)));
        for (auto& viewer : viewers) {
            EncodedImage image = Image(stream.frames[f], 1 + static_cast<int64_t>(f) * 40);
            viewer->stream->OnEncodedImage(image);
        }
    }
    uint64_t allocations = AllocationCount() - allocations_start;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pacer finishes the last frame
    double seconds = static_cast<double>(MonotonicUs() - start) / 1e6;
    SendRun run;
    run.cpu_per_viewer_s = (CpuSeconds() - cpu_start) / count / seconds;
    run.allocations_per_frame = static_cast<double>(allocations) / static_cast<double>((stream.frames.size() - kWarmUpFrames) * count);
    run.rss_per_viewer_kib = (ResidentKiB() - rss_before) / count;
    return run;
}

// ffmpeg's CPU seconds per second of stream, sending the same file as plain RTP.
double RunFfmpeg(const BenchStream& stream) {
    LoopbackSink sink;
    std::string url = "rtp://127.0.0.1:" + std::to_string(sink.port());
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "h264", "-framerate", "25",
                                     "-i", stream.path, "-c", "copy", "-f", "rtp", url};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int64_t start = MonotonicUs();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);  // its SDP
    pid_t pid;
    int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return 0;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double seconds = static_cast<double>(MonotonicUs() - start) / 1e6;
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? cpu / seconds : 0;
}

// Notes when the last RTP packet went to the socket.
class TimedTransport final : public PacketTransport {
public:
    void Attach(PacketTransport* inner) { inner_ = inner; }
    bool SendPacket(const uint8_t* data, size_t len) override {
        bool sent = inner_->SendPacket(data, len);
        if (!IsRtcpPacket(data, len)) {
            last_us.store(MonotonicUs());
            packets.fetch_add(1);
        }
        return sent;
    }
    std::atomic<int64_t> last_us{0};
    std::atomic<size_t> packets{0};

private:
    PacketTransport* inner_ = nullptr;
};

// Median and largest time of a 100 KB key frame from the call to its last packet, in microseconds.
std::pair<int64_t, int64_t> KeyFrameLatency() {
    TimedTransport timed;
    Viewer viewer(&timed);
    timed.Attach(&viewer.network);
    facadetest::AccessUnit key{std::vector<uint8_t>(100 * 1024), true};
    for (size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    std::vector<int64_t> latencies;
    for (int rep = 0; rep < 20; ++rep) {
        size_t before = timed.packets.load();
        EncodedImage image = Image(key, 0);
        int64_t start = MonotonicUs();
        viewer.stream->OnEncodedImage(image);
        size_t expected = (key.bytes.size() + 1177) / 1178;
        while (timed.packets.load() < before + expected && MonotonicUs() - start < 2000000) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        latencies.push_back(timed.last_us.load() - start);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::sort(latencies.begin(), latencies.end());
    return {latencies[latencies.size() / 2], latencies.back()};
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::max(4, atoi(argv[1])) : 10;
    testsupport::TempDir dir;
    BenchStream stream;
    if (!MakeBenchStream(dir.File("bench.h264"), seconds, &stream)) {
        fprintf(stderr, "could not make the benchmark stream with ffmpeg\n");
        return 1;
    }
    printf("stream: %zu frames of 640x480 H.264, 2 Mbit/s, 25 fps; heap counter: %s\n", stream.frames.size(),
           AllocationCounterScope());
    double ffmpeg = RunFfmpeg(stream);
    printf("ffmpeg -re -c copy -f rtp: %.2f%% of a core per stream\n", ffmpeg * 100);
    for (int viewers : {1, 4}) {
        SendRun run = RunViewers(stream, viewers);
        printf("send stream, %d viewer(s): %.2f%% of a core per viewer (%.2fx ffmpeg), %.2f allocations per frame, "
               "%.0f KiB resident per viewer with a %u-packet store\n",
               viewers, run.cpu_per_viewer_s * 100, ffmpeg > 0 ? run.cpu_per_viewer_s / ffmpeg : 0,
               run.allocations_per_frame, run.rss_per_viewer_kib, kStorePackets);
    }
    auto latency = KeyFrameLatency();
    printf("100 KB key frame, OnEncodedImage to last packet on the socket: median %.1f ms, max %.1f ms\n",
           static_cast<double>(latency.first) / 1000, static_cast<double>(latency.second) / 1000);
    return 0;
}
