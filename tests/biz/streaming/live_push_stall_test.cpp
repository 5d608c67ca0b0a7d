// A live push through the public interface while the relay stalls or the camera idles. A relay that stops
// reading for 5 s (a proxy in front of nginx stops reading) never holds up the device's thread: the ring
// buffer fills and drops whole groups of pictures, and nginx's recording decodes once the relay reads
// again; one that never reads again ends the push by the send time-out. An idle push costs no processor
// time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "flv_file.h"
#include "media_pusher.h"
#include "media_reader.h"
#include "peers.h"
#include "stream_session_harness.h"
#include "thread_usage.h"

namespace sessiontest {
namespace {

using facadetest::PushMedia;
using facadetest::PushStep;
using Clock = std::chrono::steady_clock;

constexpr int kFps = 25;
constexpr int kSampleRate = 44100;
constexpr int kPauseSeconds = 5;
constexpr uint32_t kClipMs = 2000;
// Padding that makes a frame carry about 500 KB/s at 25 fps, so the stalled relay fills the socket's
// buffers and then the ring buffer within a second or two.
constexpr size_t kFillerBytes = 20000;
constexpr unsigned int kPaddedClipKbps = 4096;
constexpr int kCappedSeconds = 20;

// H.264 7.4.1.2.7 filler data: a NAL unit of 0xFF bytes that decoders skip.
void AppendFiller(std::vector<uint8_t>* frame) {
    const std::vector<uint8_t> head = {0, 0, 0, 1, 0x0C};
    frame->insert(frame->end(), head.begin(), head.end());
    frame->insert(frame->end(), kFillerBytes, 0xFF);
    frame->push_back(0x80);  // rbsp trailing bits
}

const PushMedia& PaddedClip() {
    static PushMedia* media = [] {
        testsupport::TempDir dir;
        const std::string video = dir.File("clip.h264"), audio = dir.File("clip.aac");
        EXPECT_TRUE(facadetest::MakeH264(video, 2, kFps));
        EXPECT_TRUE(facadetest::MakeAdtsAac(audio, 2, kSampleRate, 1));
        auto* m = new PushMedia{facadetest::ReadAccessUnits(facadetest::VideoCodec::kH264, facadetest::ReadBytes(video)),
                                kFps, facadetest::ReadAdtsFrames(facadetest::ReadBytes(audio)), kSampleRate};
        for (facadetest::AccessUnit& unit : m->video) AppendFiller(&unit.bytes);
        return m;
    }();
    return *media;
}

std::vector<uint32_t> RecordedVideoTimes(const std::string& path) {
    std::vector<uint32_t> times;
    for (const facadetest::FlvTag& tag : facadetest::ReadFlvTags(path)) {
        if (tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 1) times.push_back(tag.timestamp);
    }
    return times;
}

// Plays a camera: the clip in a loop at its own pace, each round 2 s later than the one before.
class LoopingCamera {
public:
    LoopingCamera(int id, const PushMedia& media) : id_(id), media_(media), schedule_(facadetest::PushSchedule(media)) {}

    // Sends the next frame at its time; the result of the ov_ call.
    int SendNext() {
        const PushStep& step = schedule_[step_ % schedule_.size()];
        const uint32_t base = static_cast<uint32_t>(step_ / schedule_.size()) * kClipMs;
        ++step_;
        if (!step.video) {
            std::vector<uint8_t> frame = media_.audio[step.index];
            std::this_thread::sleep_until(start_ + std::chrono::milliseconds(base + media_.AudioTimestamp(step.index)));
            return ov_stream_send_audio(id_, OV_AUDIO_FORMAT_AAC, frame.data(), static_cast<uint32_t>(frame.size()),
                                        base + media_.AudioTimestamp(step.index));
        }
        const facadetest::AccessUnit& unit = media_.video[step.index];
        const uint32_t time = base + media_.VideoTimestamp(step.index);
        std::this_thread::sleep_until(start_ + std::chrono::milliseconds(time));
        std::vector<uint8_t> frame = unit.bytes;
        const Clock::time_point called = Clock::now();
        const int result = ov_stream_send_video(id_, OV_VIDEO_FORMAT_H264, frame.data(),
                                                static_cast<uint32_t>(frame.size()), unit.key_frame ? 1 : 0, time);
        longest_call_ = std::max(longest_call_, Clock::now() - called);
        sent_[time] = unit.key_frame;
        return result;
    }
    Clock::duration longest_call() const { return longest_call_; }
    // The video frames sent: time to whether it was a key frame.
    const std::map<uint32_t, bool>& sent() const { return sent_; }

private:
    int id_;
    const PushMedia& media_;
    std::vector<PushStep> schedule_;
    size_t step_ = 0;
    Clock::time_point start_ = Clock::now();
    Clock::duration longest_call_{};
    std::map<uint32_t, bool> sent_;
};

class LivePushStall : public StreamSessionTest {
protected:
    void SetUp() override {
        PaddedClip();
        StreamSessionTest::SetUp();
        ASSERT_TRUE(nginx_.Start());
    }
    // The cloud asks for a live push to port and the device configures it: its service id.
    int StartPush(int port, const std::string& stream, unsigned int bitrate_kbps = 1000) {
        EXPECT_EQ(Command("StartPushStreaming", PushPayload(CloudUrl(port, stream), 0)), 0);
        const std::vector<int> ids = StartedIds();
        if (ids.empty()) return 0;
        const ov_video_param_s video{OV_VIDEO_FORMAT_H264, kFps, 1000};
        const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_44100, OV_AUDIO_SAMPLE_BITS_16BIT,
                                     OV_AUDIO_CHANNEL_MONO};
        EXPECT_EQ(ov_stream_send_config(ids.back(), bitrate_kbps, 0, &video, &audio), 0);
        return ids.back();
    }

    // A proxy in front of nginx that stops reading once 300 000 bytes have passed, for pause_seconds.
    bool StartStallingProxy(int pause_seconds) {
        proxy_port_ = testsupport::FreeLoopbackPort();
        return proxy_.Start({"/usr/bin/python3", testsupport::SourcePath("tests/peers/pausing_tcp_proxy.py"),
                             std::to_string(proxy_port_), std::to_string(nginx_.rtmp_port()), "300000",
                             std::to_string(pause_seconds), proxy_dir_.File("pause.txt")},
                            proxy_dir_.File("proxy.log")) &&
               testsupport::WaitForTcpPort(proxy_port_, 10000);
    }
    std::string ProxyRecord() const { return testsupport::ReadFile(proxy_dir_.File("pause.txt")); }
    static bool DeviceStopped(int id) {
        Settle();
        const std::vector<std::string> calls = DeviceCalls();
        return std::find(calls.begin(), calls.end(), "stop " + std::to_string(id)) != calls.end();
    }

    testsupport::NginxPeer nginx_;
    testsupport::TempDir proxy_dir_;
    testsupport::ChildProcess proxy_;
    int proxy_port_ = 0;
};

TEST_F(LivePushStall, ARelayThatStopsReadingNeverHoldsUpTheCameraAndWholeGroupsOfPicturesAreDropped) {
    ASSERT_TRUE(StartStallingProxy(kPauseSeconds));
    const int id = StartPush(proxy_port_, "stall");
    ASSERT_GT(id, 0) << logs_.Dump();

    LoopingCamera camera(id, PaddedClip());
    const auto resumed = [&] { return ProxyRecord().find("resumed") != std::string::npos; };
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
    while (!resumed() && Clock::now() < give_up) ASSERT_EQ(camera.SendNext(), 0);
    ASSERT_TRUE(resumed()) << ProxyRecord();
    // Two more seconds of pictures after the relay reads again.
    for (int i = 0; i < 2 * kFps * 2; ++i) ASSERT_EQ(camera.SendNext(), 0);

    const uint32_t last = camera.sent().rbegin()->first;
    const std::string record = nginx_.RecordPath("stall");
    EXPECT_TRUE(Eventually([&] {
        const std::vector<uint32_t> times = RecordedVideoTimes(record);
        return !times.empty() && times.back() == last;
    }));
    ov_destroy();
    EXPECT_TRUE(Eventually([&] { return nginx_.ErrorLog().find("disconnect") != std::string::npos; }));

    EXPECT_LT(camera.longest_call(), std::chrono::milliseconds(200));
    EXPECT_TRUE(logs_.HasSubstring("Drop full GOP") || logs_.HasSubstring("Drop part of GOP")) << logs_.Dump();
    const std::vector<uint32_t> recorded = RecordedVideoTimes(record);
    ASSERT_FALSE(recorded.empty());
    EXPECT_LT(recorded.size(), camera.sent().size());
    // Every frame after a gap is a key frame: what was dropped were whole groups of pictures.
    auto expected = camera.sent().begin();
    for (uint32_t time : recorded) {
        const auto found = camera.sent().find(time);
        ASSERT_NE(found, camera.sent().end()) << time;
        if (found != expected) {
            EXPECT_TRUE(found->second) << "the frame at " << time << " follows a gap";
        }
        expected = std::next(found);
    }
    EXPECT_EQ(facadetest::DecodeErrors(record), "");
    std::printf("stalled relay: %zu of %zu video frames recorded, longest call %.2f ms\n", recorded.size(),
                camera.sent().size(), std::chrono::duration<double, std::milli>(camera.longest_call()).count());
}

// The send thread waits in the socket for the relay; the socket's send time-out ends the push and the device
// is told to stop, while its own calls still return at once.
TEST_F(LivePushStall, ARelayThatNeverReadsAgainEndsThePushByTheSendTimeOut) {
    ASSERT_TRUE(StartStallingProxy(3600));
    const int id = StartPush(proxy_port_, "gone");
    ASSERT_GT(id, 0) << logs_.Dump();
    LoopingCamera camera(id, PaddedClip());
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
    for (int step = 1; Clock::now() < give_up; ++step) {
        camera.SendNext();  // -1 once the push has ended
        if (step % kFps == 0 && DeviceStopped(id)) break;
    }
    EXPECT_TRUE(DeviceStopped(id)) << logs_.Dump();
    EXPECT_NE(ProxyRecord().find("paused"), std::string::npos);
    EXPECT_TRUE(logs_.HasSubstring("media send result = -6")) << logs_.Dump();
    EXPECT_LT(camera.longest_call(), std::chrono::milliseconds(200));
}

// Under an uplink below the stream's bitrate the live view stays at most 3 s behind the camera: the socket
// holds little, and the ring buffer skips whole groups of pictures. Runs only inside
// tests/peers/capped_uplink.sh, which caps the namespace's loopback.
TEST_F(LivePushStall, UnderACappedUplinkTheLiveViewStaysWithinThreeSeconds) {
    const char* cap = std::getenv("OV_UPLINK_CAP_KBIT");
    if (cap == nullptr) GTEST_SKIP() << "runs under tests/peers/capped_uplink.sh";
    const int id = StartPush(nginx_.rtmp_port(), "capped", kPaddedClipKbps);
    ASSERT_GT(id, 0) << logs_.Dump();
    LoopingCamera camera(id, PaddedClip());
    const std::string record = nginx_.RecordPath("capped");
    std::vector<uint32_t> lags;
    for (int step = 1; step <= kCappedSeconds * kFps * 2; ++step) {
        ASSERT_EQ(camera.SendNext(), 0);
        // Sampled twice a second once the first 3 s have gone out.
        if (step % kFps != 0 || step < 3 * kFps * 2) continue;
        const std::vector<uint32_t> times = RecordedVideoTimes(record);
        const uint32_t sent = camera.sent().rbegin()->first;
        lags.push_back(times.empty() ? sent : sent - times.back());
    }
    ASSERT_FALSE(lags.empty());
    std::sort(lags.begin(), lags.end());
    std::printf("uplink capped at %s kbit/s: live lag median %u ms, max %u ms over %zu samples\n", cap,
                lags[lags.size() / 2], lags.back(), lags.size());
    EXPECT_LE(lags.back(), 3000u);
    EXPECT_LT(camera.longest_call(), std::chrono::milliseconds(200));
    EXPECT_TRUE(logs_.HasSubstring("a group of pictures skipped")) << logs_.Dump();
}

TEST_F(LivePushStall, AnIdlePushCostsNoProcessorTime) {
    const int id = StartPush(nginx_.rtmp_port(), "idle");
    ASSERT_GT(id, 0) << logs_.Dump();
    ASSERT_TRUE(Eventually([&] { return logs_.HasSubstring("SendThread start"); })) << logs_.Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const testsupport::ThreadUsage before = testsupport::OtherThreadsUsage();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const testsupport::ThreadUsage after = testsupport::OtherThreadsUsage();
    const uint64_t cpu_ms = (after.cpu_ns - before.cpu_ns) / 1000000;
    const uint64_t wakeups = after.wakeups - before.wakeups;
    EXPECT_LT(cpu_ms, 20u);
    // A 10 ms poll alone would wake 200 times.
    EXPECT_LT(wakeups, 150u);
    std::printf("idle push, 2 s: %llu ms of processor time, %llu wake-ups\n", static_cast<unsigned long long>(cpu_ms),
                static_cast<unsigned long long>(wakeups));
}

}  // namespace
}  // namespace sessiontest
