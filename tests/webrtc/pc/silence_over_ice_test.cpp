// A viewer whose network goes silent for 15 s (a Wi-Fi hand-over), end to end: a real peer connection
// sends to the independent Python viewer (tools/p2p_viewer over aioice) through a UDP impairment proxy
// (tools/faults/udp_impair.py) that goes dark and light again. Media to the silent viewer pauses, the
// connection outlives the silence, the picture resumes at a key frame, and a viewer really gone is
// reported disconnected 20 s after its last word.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "eventually.h"
#include "net.h"
#include "pc/peer_connection_factory.h"
#include "pc_harness.h"
#include "peer_control.h"
#include "viewer_media.h"

namespace webrtc {
namespace {

using Clock = std::chrono::steady_clock;
using facadetest::VideoCodec;

constexpr int kPeerTimeoutMs = 20000;
constexpr int kSilenceMs = 15000;
constexpr size_t kViewerFrames = 400;

int64_t MsSince(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// The UDP port of the first 127.0.0.1 candidate in text.
int CandidatePort(const std::string& text) {
    std::smatch m;
    static const std::regex kCandidate("candidate:\\S+ 1 udp \\d+ 127\\.0\\.0\\.1 (\\d+) typ");
    return std::regex_search(text, m, kCandidate) ? std::stoi(m[1]) : -1;
}

std::string WithPort(std::string text, int from, int to) {
    return std::regex_replace(text, std::regex("127\\.0\\.0\\.1 " + std::to_string(from) + " typ"),
                              "127.0.0.1 " + std::to_string(to) + " typ");
}

// The impairment proxy between the device (peer a) and the viewer (peer b).
class DarkLink {
public:
    DarkLink(const testsupport::TempDir& dir, int device_port, int viewer_port) : log_(dir.File("link.log")) {
        ok_ = proxy_.Start({"/usr/bin/python3", OV_SOURCE_DIR "/tools/faults/udp_impair.py", "--a-peer",
                            "127.0.0.1:" + std::to_string(device_port), "--b-peer",
                            "127.0.0.1:" + std::to_string(viewer_port)},
                           log_) &&
              testsupport::Eventually([&] {
                  std::smatch m;
                  std::string text = testsupport::ReadFile(log_);
                  if (!std::regex_search(text, m, std::regex("ready (\\d+) (\\d+)"))) return false;
                  device_facing_ = std::stoi(m[1]);
                  viewer_facing_ = std::stoi(m[2]);
                  return true;
              });
    }
    bool ok() const { return ok_; }
    int device_facing() const { return device_facing_; }  // where the device sends to the viewer
    int viewer_facing() const { return viewer_facing_; }  // where the viewer sends to the device
    void Toggle() { kill(proxy_.pid(), SIGUSR1); }
    std::string log() const { return testsupport::ReadFile(log_); }

private:
    std::string log_;
    testsupport::ChildProcess proxy_;
    bool ok_ = false;
    int device_facing_ = 0;
    int viewer_facing_ = 0;
};

// A live camera at real time, looping the clip; it honours a refusal (the stack waiting for a key frame
// after a pause) by jumping to the clip's next key frame, as the device does on an I-frame request.
struct Camera {
    std::atomic<bool> running{true};
    std::atomic<int64_t> dark_at_ms{-1};
    std::atomic<int64_t> light_at_ms{-1};
    std::atomic<int64_t> paused_after_ms{-1};   // first refusal after dark_at_ms
    std::atomic<int64_t> resumed_after_ms{-1};  // first video frame taken after light_at_ms
    std::atomic<bool> resumed_with_key{false};

    void Run(const ViewerScenario& s, const std::vector<InjectedFrame>& clip, PeerConnection& pc) {
        Clock::time_point start = Clock::now();
        size_t pos = 0;
        int64_t shift = 0;  // moves the clip's time line after a jump, so that the key frame is due at once
        auto due = [&](size_t p) { return clip[p % clip.size()].time_ms + 4000 * static_cast<int64_t>(p / clip.size()) + shift; };
        for (int64_t t = 0; running.load(); t += 20) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(t));
            for (; due(pos) <= t; ++pos) {
                const InjectedFrame& f = clip[pos % clip.size()];
                InjectedFrame live{f.data, f.audio, f.key, t};
                EncodedImage image = Image(s, live);
                bool taken = pc.OnEncodedImage(0, &image);
                Note(taken, f, MsSince(start));
                if (taken || f.audio) continue;
                pos = NextKey(clip, pos);
                shift += t - due(pos);
                break;
            }
        }
    }

    void Note(bool taken, const InjectedFrame& f, int64_t now) {
        if (!taken && dark_at_ms >= 0 && paused_after_ms < 0) paused_after_ms = now - dark_at_ms;
        if (taken && !f.audio && light_at_ms >= 0 && resumed_after_ms < 0) {
            resumed_after_ms = now - light_at_ms;
            resumed_with_key = f.key;
        }
    }

    static size_t NextKey(const std::vector<InjectedFrame>& clip, size_t pos) {
        for (size_t p = pos + 1;; ++p) {
            if (clip[p % clip.size()].key && !clip[p % clip.size()].audio) return p;
        }
    }
};

Json Answer(const RecordingObserver& observer, int device_port, int to) {
    std::string sdp;
    observer.answer->ToString(&sdp);
    Json message(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(message.get(), "type", "answer");
    cJSON_AddStringToObject(message.get(), "sdp", WithPort(sdp, device_port, to).c_str());
    cJSON* candidates = cJSON_AddArrayToObject(message.get(), "candidates");
    for (const std::string& line : observer.candidates) {
        cJSON_AddItemToArray(candidates, cJSON_CreateString(WithPort(line, device_port, to).c_str()));
    }
    return message;
}

TEST(SilenceOverIceTest, ViewerSilentFor15sKeepsItsViewAndOneReallyGoneIsDroppedAt20s) {
    ViewerScenario s{"H264G711a", VideoCodec::kH264, RTC_EncType_G711A, 0, 0.0, false};
    testsupport::TempDir dir;
    std::vector<InjectedFrame> clip = MakeFrames(s, dir);
    ASSERT_GT(clip.size(), 60u);
    ViewerProcess viewer(dir);
    int signal_port = testsupport::FreeLoopbackPort();
    ASSERT_TRUE(viewer.Start(s, kViewerFrames, {"ice", "--signal-port", std::to_string(signal_port), "--idle", "40"}));
    PeerControl control(signal_port);
    ASSERT_TRUE(control.connected()) << viewer.log();

    PeerConnectionFactory factory;
    RecordingObserver observer;
    auto pc = factory.CreatePeerConnection(LoopbackConfig(), &observer);
    AddVideoStream(factory, *pc);
    Json offer = control.Read(kPeerTimeoutMs);
    ASSERT_TRUE(offer) << viewer.log();
    std::string offer_sdp = JsonString(offer.get(), "sdp");
    int viewer_port = CandidatePort(offer_sdp);
    ASSERT_GT(viewer_port, 0) << offer_sdp;
    // The device learns the viewer at the proxy only, which it can put in place once it knows where the
    // device listens.
    std::string error;
    std::string offer_without_candidates = std::regex_replace(offer_sdp, std::regex("a=candidate:[^\r\n]*\r\n"), "");
    ASSERT_TRUE(Negotiate(factory, *pc, observer, offer_without_candidates, &error)) << error;
    ASSERT_FALSE(observer.candidates.empty());
    int device_port = CandidatePort(observer.candidates.front());
    DarkLink link(dir, device_port, viewer_port);
    ASSERT_TRUE(link.ok()) << link.log();
    auto proxy_candidate = IceCandidate::Create(
        "0", 0, "candidate:1 1 udp 2130706431 127.0.0.1 " + std::to_string(link.device_facing()) + " typ host", &error);
    ASSERT_TRUE(proxy_candidate && pc->AddIceCandidate(proxy_candidate.get())) << error;
    ASSERT_TRUE(control.Send(Answer(observer, device_port, link.viewer_facing()).get()));
    ASSERT_TRUE(control.WaitEvent("connected", kPeerTimeoutMs)) << viewer.log() << link.log();
    ASSERT_TRUE(Pump(factory, [&] { return observer.Count(IceConnectionState::kConnected) > 0; }));
    ASSERT_TRUE(pc->SetStorePacketsStatus(0, true, static_cast<uint16_t>(2000000 / 1200)));

    Camera camera;
    Clock::time_point start = Clock::now();
    std::thread feeder([&] { camera.Run(s, clip, *pc); });
    Pump(factory, [&] { return MsSince(start) > 3000; }, 5000);
    camera.dark_at_ms = MsSince(start);
    link.Toggle();
    Pump(factory, [&] { return MsSince(start) > camera.dark_at_ms + kSilenceMs; }, kSilenceMs + 2000);
    EXPECT_EQ(observer.Count(IceConnectionState::kDisconnected), 0) << "the view outlives the silence";
    camera.light_at_ms = MsSince(start);
    link.Toggle();
    bool viewer_done = Pump(factory, [&] { return !viewer.Running(); }, 20000);
    Clock::time_point viewer_gone = Clock::now();
    // Really gone now: nothing answers any more.
    bool dropped = Pump(factory, [&] { return observer.Count(IceConnectionState::kDisconnected) > 0; }, 25000);
    int64_t dropped_after = MsSince(viewer_gone);
    camera.running = false;
    feeder.join();

    EXPECT_TRUE(viewer_done) << viewer.log();
    EXPECT_GE(camera.paused_after_ms.load(), 0);
    EXPECT_LE(camera.paused_after_ms.load(), 3000) << "media to a silent viewer pauses";
    EXPECT_GE(camera.resumed_after_ms.load(), 0);
    // Its next word comes within a probe interval of the light; the picture within a second of that.
    EXPECT_LE(camera.resumed_after_ms.load(), 2000);
    EXPECT_TRUE(camera.resumed_with_key.load());
    EXPECT_TRUE(dropped);
    EXPECT_LE(dropped_after, 21000);
    EXPECT_EQ(facadetest::DecodeErrors(viewer.out() + "/video.es", "-f h264"), "");
    std::cout << "paused " << camera.paused_after_ms << " ms after dark, resumed " << camera.resumed_after_ms
              << " ms after light, viewer dropped " << dropped_after << " ms after it left" << std::endl;
}

}  // namespace
}  // namespace webrtc
