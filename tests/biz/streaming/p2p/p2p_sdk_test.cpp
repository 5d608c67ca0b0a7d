// Peer-to-peer viewing through the whole camera SDK: ov_init with the P2P module on the real facade and
// network thread, coturn on loopback as the STUN server, independent aioice viewers (tools/p2p_viewer) whose
// signalling the test carries as the cloud does, a device program's live camera feeding real H.264 and AAC,
// and nginx-rtmp for a relay push sharing the live stream. The wall clock the SDK reads can be stepped.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "live_camera.h"
#include "media_reader.h"
#include "p2p_cloud.h"
#include "p2p_viewer.h"
#include "peers.h"
#include "stream_session_harness.h"
#include "thread_usage.h"

// Added to the wall clock as the SDK reads it through time(): a test sets it as NTP or a user would.
static std::atomic<long> g_wall_clock_step_s{0};

extern "C" time_t time(time_t* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t stepped = now.tv_sec + g_wall_clock_step_s.load();
    if (out != nullptr) *out = stepped;
    return stepped;
}

namespace p2ptest {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Eventually;

constexpr int kFps = 25;
constexpr int kSampleRate = 16000;
constexpr size_t kWatchedFrames = 100;  // video and audio, about 2.5 s

int Entries(const char* dir_path) {
    int count = 0;
    DIR* dir = opendir(dir_path);
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}
int Descriptors() { return Entries("/proc/self/fd"); }

long MillisecondsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

struct Clip {
    testsupport::TempDir dir;
    facadetest::PushMedia media;
};

const facadetest::PushMedia& TestClip() {
    static Clip* clip = [] {
        auto* c = new Clip;
        const std::string video = c->dir.File("clip.h264"), audio = c->dir.File("clip.aac");
        EXPECT_TRUE(facadetest::MakeH264(video, 2, kFps));
        EXPECT_TRUE(facadetest::MakeAdtsAac(audio, 2, kSampleRate, 1));
        c->media = {facadetest::ReadAccessUnits(facadetest::VideoCodec::kH264, facadetest::ReadBytes(video)), kFps,
                    facadetest::ReadAdtsFrames(facadetest::ReadBytes(audio)), kSampleRate};
        return c;
    }();
    return clip->media;
}

// The first video frame the viewer rebuilt was a key frame, and every video frame decodes.
void ExpectWatchable(const P2pViewer& viewer) {
    webrtc::Json summary = viewer.Summary();
    ASSERT_NE(summary, nullptr) << viewer.Log();
    const cJSON* frames = cJSON_GetObjectItemCaseSensitive(summary.get(), "frames");
    const cJSON* first_video = nullptr;
    const cJSON* frame = nullptr;
    cJSON_ArrayForEach(frame, frames) {
        const bool audio = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(frame, "audio"));
        if (first_video == nullptr && !audio) first_video = frame;
    }
    ASSERT_NE(first_video, nullptr) << viewer.Log();
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(first_video, "key")));
    EXPECT_EQ(facadetest::DecodeErrors(viewer.video_path(), "-f h264"), "");
}

class P2pSdkTest : public sessiontest::StreamSessionTest {
protected:
    static void SetUpTestSuite() {
        TestClip();
        coturn_ = new testsupport::CoturnPeer;
        ASSERT_TRUE(coturn_->Start());
    }
    static void TearDownTestSuite() {
        delete coturn_;
        coturn_ = nullptr;
    }
    void SetUp() override {
        // A sanitizer's runtime may start a helper thread with the process's first thread; let it.
        std::thread([] {}).join();
        threads_before_ = testsupport::ThreadIds();
        descriptors_before_ = Descriptors();
        StreamSessionTest::SetUp();
    }
    ov_config_s Config() const override {
        ov_config_s config = StreamSessionTest::Config();
        camera_.Install(&config);
        return config;
    }

    // A new viewer for session up to ICE connected on both sides: the request, the viewer's offer down, the
    // device's answer and candidates up and on to the viewer.
    void Connect(P2pViewer& viewer, const std::string& session) {
        ASSERT_TRUE(viewer.Start()) << viewer.Log();
        ASSERT_EQ(cloud_.Request(session), 0) << logs_.Dump();
        const std::string offer = viewer.Offer();
        ASSERT_FALSE(offer.empty()) << viewer.Log();
        const std::vector<std::string> before = cloud_.UpstreamTypes(session);
        ASSERT_EQ(cloud_.Send("offerSdp", session, offer), 0);
        std::string answer;
        std::vector<std::string> candidates;
        const size_t answers_before = static_cast<size_t>(std::count(before.begin(), before.end(), "answerSdp"));
        ASSERT_TRUE(cloud_.WaitAnswer(session, &answer, &candidates, answers_before)) << logs_.Dump();
        ASSERT_TRUE(viewer.Answer(answer, candidates));
        ASSERT_TRUE(viewer.WaitConnected()) << viewer.Log();
        ASSERT_TRUE(cloud_.WaitFor(session, "p2pConnected")) << logs_.Dump();
    }
    // Connects and asks for the stream; returns once the viewer has rebuilt some of it.
    void Watch(P2pViewer& viewer, const std::string& session) {
        ASSERT_NO_FATAL_FAILURE(Connect(viewer, session));
        ASSERT_EQ(cloud_.Send("startStreaming", session), 0);
        ASSERT_TRUE(Eventually([&] { return !testsupport::ReadFile(viewer.video_path()).empty(); }))
            << viewer.Log() << logs_.Dump();
    }
    // No thread or descriptor of the SDK is left once ov_destroy has returned.
    void ExpectNothingLeft() {
        EXPECT_TRUE(Eventually([&] { return testsupport::ThreadsStartedSince(threads_before_).empty(); }))
            << testsupport::ThreadsStartedSince(threads_before_).size();
        EXPECT_EQ(Descriptors(), descriptors_before_);
    }

    static testsupport::CoturnPeer* coturn_;
    mutable LiveCamera camera_{TestClip()};
    P2pCloud cloud_{publisher_, coturn_->port()};
    std::vector<std::string> threads_before_;
    int descriptors_before_ = 0;
};

testsupport::CoturnPeer* P2pSdkTest::coturn_ = nullptr;

TEST_F(P2pSdkTest, FourViewersWatchAFifthIsRefusedWith1601AndDestroyEndsThemWithinTwoSeconds) {
    {
        std::vector<std::unique_ptr<P2pViewer>> viewers;
        for (int i = 1; i <= 4; ++i) {
            viewers.push_back(std::make_unique<P2pViewer>(0));
            ASSERT_NO_FATAL_FAILURE(Watch(*viewers.back(), "viewer" + std::to_string(i)));
        }
        EXPECT_EQ(camera_.Started().size(), 1u);

        P2pViewer fifth(0);
        ASSERT_TRUE(fifth.Start()) << fifth.Log();
        ASSERT_EQ(cloud_.Request("viewer5"), 0);
        ASSERT_EQ(cloud_.Send("offerSdp", "viewer5", fifth.Offer()), 0);
        EXPECT_TRUE(Eventually([&] { return cloud_.MonitorCodes() == std::vector<int>{1601}; })) << logs_.Dump();
        EXPECT_EQ(cloud_.UpstreamTypes("viewer5"), std::vector<std::string>{}) << "the fifth was answered";

        const Clock::time_point start = Clock::now();
        EXPECT_EQ(ov_destroy(), 0);
        const long destroy_ms = MillisecondsSince(start);
        std::printf("ov_destroy with four connected viewers: %ld ms\n", destroy_ms);
        EXPECT_LT(destroy_ms, 2000);
        camera_.Stop();
    }
    ExpectNothingLeft();
}

// The wall clock is set while a viewer connects (NTP at boot, a user): an hour back or ahead, the viewer
// that never connects is still dropped 5 s after its offer, neither kept for an hour nor dropped at once.
TEST_F(P2pSdkTest, ViewerThatNeverConnectsIsDroppedAfterFiveSecondsWhateverTheWallClockDoes) {
    for (const long step_s : {0L, -3600L, 3600L}) {
        SCOPED_TRACE("wall clock stepped by " + std::to_string(step_s) + " s");
        const std::string session = "silent" + std::to_string(step_s);
        P2pViewer viewer(0);
        ASSERT_TRUE(viewer.Start()) << viewer.Log();
        ASSERT_EQ(cloud_.Request(session), 0);
        ASSERT_EQ(cloud_.Send("offerSdp", session, viewer.Offer()), 0);
        std::string answer;
        std::vector<std::string> candidates;
        ASSERT_TRUE(cloud_.WaitAnswer(session, &answer, &candidates)) << logs_.Dump();
        const Clock::time_point answered = Clock::now();
        g_wall_clock_step_s = step_s;
        // The answer never reaches the viewer, so no check ever comes.
        const bool stopped = cloud_.WaitFor(session, "p2pStop");
        g_wall_clock_step_s = 0;
        ASSERT_TRUE(stopped) << logs_.Dump();
        const long dropped_ms = MillisecondsSince(answered);
        std::printf("unconnected viewer dropped %ld ms after the answer\n", dropped_ms);
        EXPECT_GE(dropped_ms, 3500);  // 5 s from the offer, which came before the answer
        const std::vector<std::string> types = cloud_.UpstreamTypes(session);
        EXPECT_EQ(types.front(), "answerSdp");
        EXPECT_EQ(types.back(), "p2pStop");
        EXPECT_EQ(std::count(types.begin(), types.end(), "p2pConnected"), 0);
    }
    EXPECT_TRUE(cloud_.MonitorCodes().empty());
    EXPECT_TRUE(camera_.Started().empty());
}

TEST_F(P2pSdkTest, KilledViewerIsDroppedWith1600AndTheLiveStreamStops) {
    P2pViewer viewer(0);
    ASSERT_NO_FATAL_FAILURE(Watch(viewer, "doomed"));
    ASSERT_NE(camera_.Streaming(), 0);

    viewer.Kill();
    const Clock::time_point killed = Clock::now();
    ASSERT_TRUE(cloud_.WaitFor("doomed", "p2pStop", 60000)) << logs_.Dump();
    std::printf("killed viewer dropped after %ld ms\n", MillisecondsSince(killed));
    // Its last word came before the kill: a silence of 15 s is outlived, the slot is free after 20 s.
    EXPECT_GE(MillisecondsSince(killed), 15000);
    EXPECT_LE(MillisecondsSince(killed), 21000);
    EXPECT_EQ(cloud_.MonitorCodes(), std::vector<int>{1600});
    EXPECT_TRUE(Eventually([&] { return camera_.Streaming() == 0; })) << logs_.Dump();
}

TEST_F(P2pSdkTest, RelayPushAndTwoViewersShareOneLiveStream) {
    testsupport::NginxPeer nginx;
    ASSERT_TRUE(nginx.Start());
    const std::string push = sessiontest::PushPayload(sessiontest::CloudUrl(nginx.rtmp_port(), "shared"), 0);
    ASSERT_EQ(Command("StartPushStreaming", push), 0);
    ASSERT_TRUE(Eventually([&] { return camera_.Streaming() != 0; })) << logs_.Dump();
    const int live_id = camera_.Streaming();

    P2pViewer first(kWatchedFrames), second(kWatchedFrames);
    ASSERT_NO_FATAL_FAILURE(Watch(first, "first"));
    ASSERT_NO_FATAL_FAILURE(Watch(second, "second"));
    EXPECT_TRUE(Eventually([&] { return first.Finished() && second.Finished(); })) << first.Log() << second.Log();
    ExpectWatchable(first);
    ExpectWatchable(second);
    // One live stream for all three, a key frame asked of it for the viewers.
    EXPECT_EQ(camera_.Started(), std::vector<int>{live_id});
    EXPECT_GE(camera_.key_frame_requests(), 1);

    ov_destroy();
    EXPECT_TRUE(Eventually([&] { return nginx.ErrorLog().find("disconnect") != std::string::npos; }));
    EXPECT_EQ(facadetest::DecodeErrors(nginx.RecordPath("shared")), "");
}

TEST_F(P2pSdkTest, TwentyViewersComingAndGoingLeaveNothingBehind) {
    for (int i = 0; i < 20; ++i) {
        const std::string session = "loop" + std::to_string(i);
        P2pViewer viewer(0);
        ASSERT_NO_FATAL_FAILURE(Watch(viewer, session));
        ASSERT_EQ(cloud_.Send("stopP2p", session), 0);
        ASSERT_TRUE(cloud_.WaitFor(session, "p2pStopped")) << logs_.Dump();
    }
    EXPECT_TRUE(Eventually([&] { return camera_.Streaming() == 0; }));
    EXPECT_EQ(camera_.Started().size(), 20u);
    EXPECT_EQ(ov_destroy(), 0);
    ExpectNothingLeft();
}

// A device program that announces its configuration only when a stream starts: a viewer who joins the
// live stream it already pushes to the relay sees the picture, from a key frame.
TEST_F(P2pSdkTest, ViewerJoiningARunningPushSeesAPicture) {
    camera_.set_announce_on_key_frame(false);
    testsupport::NginxPeer nginx;
    ASSERT_TRUE(nginx.Start());
    ASSERT_EQ(Command("StartPushStreaming", sessiontest::PushPayload(sessiontest::CloudUrl(nginx.rtmp_port(), "cam"), 0)),
              0);
    ASSERT_TRUE(Eventually([&] { return camera_.Streaming() != 0; })) << logs_.Dump();

    P2pViewer viewer(kWatchedFrames);
    ASSERT_NO_FATAL_FAILURE(Watch(viewer, "joiner"));
    EXPECT_TRUE(Eventually([&] { return viewer.Finished(); })) << viewer.Log();
    ExpectWatchable(viewer);
    EXPECT_GE(camera_.key_frame_requests(), 1);
    EXPECT_EQ(logs_.Count("Send config before add data"), 0);
}

// A viewer whose app went away without a word comes back with the same session while its old connection
// still lingers: the new connection is the one that gets the stream.
TEST_F(P2pSdkTest, ViewerComingBackWithItsSessionIsServed) {
    P2pViewer gone(0);
    ASSERT_NO_FATAL_FAILURE(Watch(gone, "same"));
    gone.Kill();
    P2pViewer back(kWatchedFrames);
    ASSERT_NO_FATAL_FAILURE(Watch(back, "same"));
    EXPECT_TRUE(Eventually([&] { return back.Finished(); })) << back.Log();
    ExpectWatchable(back);
    EXPECT_TRUE(logs_.HasSubstring("session offers again, closing connId=1, session=same")) << logs_.Dump();
}

}  // namespace
}  // namespace p2ptest
