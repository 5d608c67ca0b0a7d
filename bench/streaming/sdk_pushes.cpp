// The SDK's live push as a device program uses it: ov_init, a StartPushStreaming command per push through
// ov_tessera_adapter, then every frame through ov_stream_send_* at its time, as a camera produces it.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "biz/user_interface/message_service.h"
#include "orvia_ipc.h"
#include "pushers.h"
#include "stream_session_harness.h"
#include "test_config.h"

namespace livebench {
namespace {

// The device program's side: the ids the start callbacks were given, in order.
struct Device {
    std::mutex mutex;
    std::condition_variable started_cv;
    std::vector<int> started;
};
Device g_device;

int StartPush(int service_id, ov_stream_type_e, const ov_stream_param_s*) {
    std::lock_guard<std::mutex> lock(g_device.mutex);
    g_device.started.push_back(service_id);
    g_device.started_cv.notify_all();
    return 0;
}
// Every other callback records its call, which nothing here reads.
ov_config_s BenchConfig() {
    ov_config_s config = testconfig::ValidConfig();
    snprintf(config.device_secret, sizeof config.device_secret, "%s", sessiontest::kDeviceSecret);
    config.log_level = OV_LOG_ERROR;
    config.log_dest = OV_LOG_DESTINATION_STDOUT;
    config.stream_auto_check = 1;  // as the demo runs it
    config.start_push_streaming_cb = StartPush;
    return config;
}

// No cloud in this benchmark: the SDK's reports go nowhere.
class SilentPublisher : public CloudPublisher {
public:
    int Publish(const char*, zenq_mqtt_topic_info_t*) override { return 0; }
    int ReportProperty(int, const std::string&) override { return 0; }
    int TriggerEvent(int, const std::string&, const std::string&) override { return 0; }
    int NextReportId() override { return 0; }
};

// The service ids of pushes live streams 0..pushes-1, or fewer when a start did not come.
std::vector<int> StartPushes(int pushes, int port) {
    {
        std::lock_guard<std::mutex> lock(g_device.mutex);
        g_device.started.clear();
    }
    for (int i = 0; i < pushes; ++i) {
        const std::string stream = "sdk" + std::to_string(i);
        testconfig::CloudMessage(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, "bench-" + std::to_string(i),
                                 "StartPushStreaming", sessiontest::PushPayload(sessiontest::CloudUrl(port, stream), i));
    }
    std::unique_lock<std::mutex> lock(g_device.mutex);
    g_device.started_cv.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return g_device.started.size() == static_cast<size_t>(pushes); });
    return g_device.started;
}

void SleepUntil(int64_t ns) {
    timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

int64_t ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// What a camera thread did besides calling the SDK: reading frames from their file, sleeping until their
// time. In a camera the encoder does that part.
struct CameraWork {
    size_t refused = 0;
    int64_t own_cpu_ns = 0;
};

// One camera: the configuration, then every frame at start + its timestamp; the time of every video
// call goes to calls[seq].
void Feed(const BenchMedia& media, int id, char stream, int64_t start_ns, std::vector<int64_t>* calls,
          CameraWork* work) {
    const ov_video_param_s video{OV_VIDEO_FORMAT_H264, static_cast<uint32_t>(media.fps), 2000};
    const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_44100, OV_AUDIO_SAMPLE_BITS_16BIT,
                                 OV_AUDIO_CHANNEL_MONO};
    ov_stream_send_config(id, 4000, 0, &video, &audio);
    const int64_t thread_start = ThreadCpuNs();
    int64_t in_sdk = 0;
    const int fd = open(media.frames_path.c_str(), O_RDONLY);
    std::vector<uint8_t> buffer(media.largest_frame);
    for (const FrameRef& frame : media.schedule) {
        SleepUntil(start_ns + static_cast<int64_t>(frame.ts_ms) * 1000000);
        if (pread(fd, buffer.data(), frame.size, static_cast<off_t>(frame.offset)) != static_cast<ssize_t>(frame.size)) {
            ++work->refused;
            continue;
        }
        int result;
        if (frame.video) WriteMarker(buffer.data() + frame.size - kMarkerBytes, stream, frame.video_seq);
        const int64_t before_call = ThreadCpuNs();
        if (frame.video) {
            (*calls)[frame.video_seq] = MonotonicNs();
            result = ov_stream_send_video(id, OV_VIDEO_FORMAT_H264, buffer.data(), frame.size, frame.key ? 1 : 0,
                                          frame.ts_ms);
        } else {
            result = ov_stream_send_audio(id, OV_AUDIO_FORMAT_AAC, buffer.data(), frame.size, frame.ts_ms);
        }
        in_sdk += ThreadCpuNs() - before_call;
        if (result != 0) ++work->refused;
    }
    close(fd);
    work->own_cpu_ns = ThreadCpuNs() - thread_start - in_sdk;
}

// Peak resident memory is counted from here (Linux: "5" resets the high-water mark).
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A memory figure of /proc/self/status ("VmHWM:" the peak, "VmRSS:" now), in MiB.
double StatusMib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kib = 0;
    while (status >> key) {
        if (key == field) {
            status >> kib;
            break;
        }
    }
    return static_cast<double>(kib) / 1024.0;
}

void AddLatencies(const std::vector<Arrival>& arrivals, char stream, const std::vector<int64_t>& calls,
                  PushRun* run) {
    for (const Arrival& a : arrivals) {
        if (a.stream != stream || a.seq >= calls.size() || calls[a.seq] == 0) continue;
        run->latency_ms.push_back(static_cast<double>(a.ns - calls[a.seq]) / 1e6);
        ++run->seen;
    }
}

}  // namespace

PushRun RunSdkPushes(const BenchMedia& media, int pushes, const RunSetup& setup) {
    PushRun run;
    run.pushes = pushes;
    ProxyProcess proxy(setup, "sdk" + std::to_string(pushes));
    if (proxy.port() == 0) return run;
    ResetPeakRss();
    run.rss_before_sdk_mib = StatusMib("VmRSS:");
    MessageService::GetInstance()->SetPublisher(std::make_shared<SilentPublisher>());
    const ov_config_s config = BenchConfig();
    if (ov_init(&config) != 0) return run;
    ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, nullptr);
    const std::vector<int> ids = StartPushes(pushes, proxy.port());
    std::vector<std::vector<int64_t>> calls(ids.size(), std::vector<int64_t>(media.video_frames, 0));
    std::vector<CameraWork> work(ids.size());
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const int64_t start_ns = MonotonicNs() + 100000000;  // every camera starts at the same moment
    std::vector<std::thread> cameras;
    for (size_t i = 0; i < ids.size(); ++i) {
        cameras.emplace_back(Feed, std::cref(media), ids[i], static_cast<char>('0' + i), start_ns, &calls[i],
                             &work[i]);
    }
    for (auto& camera : cameras) camera.join();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the last frames reach the relay
    run.cpu_s = CpuSeconds(RUSAGE_SELF) - cpu;
    run.wall_s = static_cast<double>(MonotonicNs() - start_ns) / 1e9;
    run.peak_rss_mib = StatusMib("VmHWM:");
    ov_destroy();
    const std::vector<Arrival> arrivals = proxy.Finish();
    for (size_t i = 0; i < ids.size(); ++i) {
        AddLatencies(arrivals, static_cast<char>('0' + i), calls[i], &run);
        AddLags(media, arrivals, -1, static_cast<char>('0' + i), &run);
        run.refused += work[i].refused;
        run.camera_cpu_s += static_cast<double>(work[i].own_cpu_ns) / 1e9;
    }
    run.sent = ids.size() * media.video_frames;
    run.ok = ids.size() == static_cast<size_t>(pushes);
    return run;
}

}  // namespace livebench
