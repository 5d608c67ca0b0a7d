// Peer-to-peer viewing of the demo device through the broker: the independent viewer (tools/p2p_viewer,
// aioice on loopback) plays the cloud's part too, coturn serves STUN on loopback, and the test cloud
// checks the exact upstream signalling the viewer lives on.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demo_cloud_fixture.h"
#include "media_reader.h"
#include "text.h"

namespace {

using demotest::DemoCloud;
using demotest::RegexEscape;
using demotest::Search;
using testsupport::ReadFile;

const char kUpstream[] = "vision/p2p/dev/data/upstream";

// The device's upstream messages for one session, in the envelope, exactly as the viewer must get them.
std::vector<std::string> SignallingOf(const std::string& session) {
    const std::string open = R"(\{"version":"1.0","params":\{)";
    const std::string close = R"(","sessionId":")" + RegexEscape(session) + R"("\}\})";
    const auto status = [&](const std::string& type) {
        return Search(kUpstream, open + R"("messageType":")" + type + R"(","p2pType":"Direct)" + close);
    };
    return {
        Search(kUpstream, open + R"("messageType":"answerSdp","clientType":"dev","sessionId":")" +
                              RegexEscape(session) +
                              R"(","sdp":"v=0\\r\\n.*\\r\\na=extdata:[0-9a-f]{40}_0\.8\.5\\r\\n"\}\})"),
        Search(kUpstream, open + R"("sdpMid":"[^"]*","sdpMLineIndex":0,"candidate":"candidate:[^"]* (udp|UDP) )"
                                 R"([^"]*","messageType":"candidate","clientType":"dev)" + close),
        status("p2pConnected"),
        status("p2pStopped"),
    };
}

// What one viewer rebuilt, from its summary.json.
struct Watched {
    int video = 0;
    int audio = 0;
    bool first_is_key = false;
    bool hevc = false;
};

Watched ReadSummary(const std::string& path) {
    Watched watched;
    cJSON* summary = cJSON_Parse(ReadFile(path).c_str());
    const cJSON* frames = cJSON_GetObjectItemCaseSensitive(summary, "frames");
    const cJSON* frame = nullptr;
    cJSON_ArrayForEach(frame, frames) {
        const bool audio = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(frame, "audio"));
        if (watched.video + watched.audio == 0) {
            watched.first_is_key = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(frame, "key"));
        }
        if (!audio) watched.hevc = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(frame, "hevc"));
        ++(audio ? watched.audio : watched.video);
    }
    cJSON_Delete(summary);
    return watched;
}

class DemoP2p : public DemoCloud {
protected:
    void SetUp() override {
        DemoCloud::SetUp();
        ASSERT_TRUE(coturn_.Start());
    }

    // In a sanitizer build the device reports what it found in its output.
    void TearDown() override {
        const std::string log = demo_.Log();
        EXPECT_EQ(log.find("ERROR: AddressSanitizer"), std::string::npos) << log;
        EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
    }

    // Starts the device and waits until it is connected to the broker.
    void StartConnectedDemo() {
        StartDemo();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(demo_.WaitForCount("Cloud Connected", 1)) << demo_.Log();
    }

    // A viewer for session with these options; it writes to dir_/session/ and logs to dir_/session.log.
    void StartViewer(const std::string& session, const std::vector<std::string>& options) {
        std::vector<std::string> argv =
            demotest::CloudViewerArgs(fixture_, coturn_.port(), session, dir_.File(session));
        argv.insert(argv.end(), options.begin(), options.end());
        viewers_.push_back(std::make_unique<testsupport::ChildProcess>());
        ASSERT_TRUE(viewers_.back()->Start(argv, dir_.File(session + ".log")));
    }

    std::string ViewerLog(const std::string& session) const { return ReadFile(dir_.File(session + ".log")); }

    bool ViewerSaid(const std::string& session, const std::string& text, int attempts = 6000) const {
        return testsupport::Eventually([&] { return ViewerLog(session).find(text) != std::string::npos; },
                                       attempts);
    }

    // Waits for the viewer to finish with its file written; what it watched.
    Watched Finished(const std::string& session) {
        EXPECT_TRUE(ViewerSaid(session, "wrote " + dir_.File(session + "/viewer.mkv"))) << ViewerLog(session)
                                                                                       << demo_.Log();
        return ReadSummary(dir_.File(session + "/summary.json"));
    }

    // Every picture and every audio frame in the viewer's file decodes.
    void ExpectDecodes(const std::string& session) {
        EXPECT_EQ(facadetest::DecodeErrors(dir_.File(session + "/viewer.mkv")), "") << session;
    }

    testsupport::CoturnPeer coturn_;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> viewers_;
};

// One viewer per arrival order of its first messages, one after another on one device: each is
// answered, connects, watches the camera from a key frame with its sound, and is stopped; each time the
// device's live stream starts for it and stops when it stops streaming.
TEST_F(DemoP2p, EveryArrivalOrderWatchesTheCameraFromAKeyFrame) {
    StartConnectedDemo();
    if (HasFatalFailure()) return;
    const struct {
        const char* order;
        const char* device_says;  // how the device's log shows that order
    } cases[] = {
        {"config", "process_http_req, recv sdp, clientUuid=config_1"},
        {"offer-first", "have not recv stun info, cache it"},
        {"candidates-first", "not found sdp, clientuuid=candidates-first_1"},
    };
    size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        const std::string session = std::string(c.order) + "_1";
        StartCloud(SignallingOf(session));
        if (HasFatalFailure()) return;
        StartViewer(session, {"--order", c.order, "--watch", "3", "--stop-streaming", "--linger", "0.5", "--stop-p2p"});
        if (HasFatalFailure()) return;
        const Watched watched = Finished(session);
        ExpectScenarioPassed();
        ++round;
        EXPECT_TRUE(watched.first_is_key) << ViewerLog(session);
        EXPECT_TRUE(watched.hevc);
        EXPECT_GT(watched.video, 15) << ViewerLog(session);
        EXPECT_GT(watched.audio, 15) << ViewerLog(session);
        ExpectDecodes(session);
        EXPECT_NE(ViewerLog(session).find("the device said p2pStopped"), std::string::npos) << ViewerLog(session);
        EXPECT_GE(demo_.Count(c.device_says), 1u) << demo_.Log();
        EXPECT_TRUE(demo_.WaitForCount("stopPushStreamingCallback:", round)) << demo_.Log();
        EXPECT_EQ(demo_.Count("startPushStreamingCallback:"), round);
    }
}

// Two viewers: the first one's "stopStreaming" leaves the device streaming to the second; the device's
// live stream stops only after the second one's.
TEST_F(DemoP2p, LiveStreamStopsWithTheLastViewer) {
    StartConnectedDemo();
    if (HasFatalFailure()) return;
    StartViewer("first", {"--watch", "2", "--stop-streaming", "--linger", "6", "--stop-p2p"});
    StartViewer("second", {"--watch", "7", "--stop-streaming", "--linger", "0.5", "--stop-p2p"});
    if (HasFatalFailure()) return;
    const Watched second = Finished("second");
    const Watched first = Finished("first");
    ASSERT_TRUE(demo_.WaitForCount("stopPushStreamingCallback:", 1)) << demo_.Log();

    const std::string log = demo_.Log();
    const std::string stop_from = R"(extra data, {"params": {"messageType": "stopStreaming", "sessionId": )";
    const size_t first_stop = log.find(stop_from + R"("first")");
    const size_t second_stop = log.find(stop_from + R"("second")");
    ASSERT_NE(first_stop, std::string::npos) << log;
    ASSERT_NE(second_stop, std::string::npos) << log;
    EXPECT_LT(first_stop, second_stop);
    EXPECT_GT(log.find("stopPushStreamingCallback:"), second_stop) << log;
    EXPECT_EQ(testsupport::Occurrences(log, "startPushStreamingCallback:"), 1);
    EXPECT_EQ(testsupport::Occurrences(log, "stopPushStreamingCallback:"), 1);
    // The second viewer got its whole watch: 7 s at 15 pictures a second, not only what came before the
    // first one stopped.
    EXPECT_GT(second.video, 4 * 15) << ViewerLog("second");
    EXPECT_TRUE(first.first_is_key && second.first_is_key);
    ExpectDecodes("first");
    ExpectDecodes("second");
}

// A "web_" viewer of a camera that sends H.264 gets the pictures and no sound.
TEST_F(DemoP2p, WebViewerGetsVideoOnly) {
    ASSERT_TRUE(media_.Make("h264_g711a", "h264_g711a"));
    StartConnectedDemo();
    if (HasFatalFailure()) return;
    StartViewer("web_abc1", {"--watch", "3", "--stop-p2p"});
    if (HasFatalFailure()) return;
    const Watched watched = Finished("web_abc1");
    EXPECT_TRUE(watched.first_is_key);
    EXPECT_FALSE(watched.hevc);
    EXPECT_GT(watched.video, 10) << ViewerLog("web_abc1");
    EXPECT_EQ(watched.audio, 0);
    ExpectDecodes("web_abc1");
}

}  // namespace
