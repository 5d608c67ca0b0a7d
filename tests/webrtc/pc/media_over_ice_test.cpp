// The media path end to end over ICE: a peer connection from a factory built the normal way (its real
// RTP send streams on its real network thread) sends to the independent Python viewer (tools/p2p_viewer,
// aioice on 127.0.0.1), which offers like a browser, takes the key from our answer, loses packets on
// purpose, asks for them again and must rebuild every frame byte for byte.
#include <gtest/gtest.h>

#include <thread>

#include "eventually.h"
#include "net.h"
#include "pc/peer_connection_factory.h"
#include "pc_harness.h"
#include "peer_control.h"
#include "viewer_media.h"

namespace webrtc {
namespace {

using facadetest::VideoCodec;

constexpr int kPeerTimeoutMs = 20000;

// The viewer over ICE, with its signalling connection open.
struct IceViewer {
    IceViewer(const ViewerScenario& s, const testsupport::TempDir& dir, size_t frames) : process(dir) {
        int port = testsupport::FreeLoopbackPort();
        std::vector<std::string> mode = {"ice", "--signal-port", std::to_string(port)};
        if (s.rtx) mode.push_back("--offer-rtx");
        if (process.Start(s, frames, mode)) control = std::make_unique<PeerControl>(port);
    }
    bool signalling() const { return control && control->connected(); }

    ViewerProcess process;
    std::unique_ptr<PeerControl> control;
};

Json Answer(const RecordingObserver& observer) {
    std::string sdp;
    observer.answer->ToString(&sdp);
    Json message(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(message.get(), "type", "answer");
    cJSON_AddStringToObject(message.get(), "sdp", sdp.c_str());
    cJSON* candidates = cJSON_AddArrayToObject(message.get(), "candidates");
    for (const std::string& line : observer.candidates) cJSON_AddItemToArray(candidates, cJSON_CreateString(line.c_str()));
    return message;
}

class MediaOverIceTest : public ::testing::TestWithParam<ViewerScenario> {};

TEST_P(MediaOverIceTest, ViewerRebuildsEveryFrameByteForByte) {
    const ViewerScenario& s = GetParam();
    testsupport::TempDir dir;
    std::vector<InjectedFrame> frames = MakeFrames(s, dir);
    ASSERT_GT(frames.size(), 60u);
    IceViewer viewer(s, dir, frames.size());
    ASSERT_TRUE(viewer.signalling()) << viewer.process.log();

    PeerConnectionFactory factory;
    RecordingObserver observer;
    auto pc = factory.CreatePeerConnection(LoopbackConfig(), &observer);
    AddVideoStream(factory, *pc);
    Json offer = viewer.control->Read(kPeerTimeoutMs);
    ASSERT_TRUE(offer && JsonString(offer.get(), "type") == "offer") << viewer.process.log();
    std::string error;
    ASSERT_TRUE(Negotiate(factory, *pc, observer, JsonString(offer.get(), "sdp"), &error)) << error;

    // Before ICE has connected a frame is refused, so that the first picture the viewer gets is a fresh one.
    EncodedImage early = Image(s, frames.back());
    EXPECT_FALSE(pc->OnEncodedImage(0, &early));

    ASSERT_TRUE(viewer.control->Send(Answer(observer).get()));
    ASSERT_TRUE(viewer.control->WaitEvent("connected", kPeerTimeoutMs)) << viewer.process.log();
    ASSERT_TRUE(Pump(factory, [&] { return observer.Count(IceConnectionState::kConnected) > 0; }));
    ASSERT_TRUE(pc->SetStorePacketsStatus(0, true, static_cast<uint16_t>(2000000 / 1200)));

    // The camera's own thread feeds while the signalling thread does not run at all: sending never waits
    // for it.
    bool fed = false;
    std::thread camera([&] {
        fed = FeedUntilViewerDone(s, frames, [&](EncodedImage& image) { return pc->OnEncodedImage(0, &image); },
                                  [&] { return !viewer.process.Running(); });
    });
    camera.join();
    ASSERT_TRUE(fed) << viewer.process.log();

    ExpectViewerRebuiltEveryFrame(s, frames, viewer.process.out());
    // The viewer's PLI reached the owner as a key-frame request for the channel.
    ASSERT_TRUE(Pump(factory, [&] { return !observer.key_frame_requests.empty(); }));
    EXPECT_EQ(observer.key_frame_requests.front(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MediaOverIceTest,
    ::testing::Values(ViewerScenario{"H264MonoAac", VideoCodec::kH264, RTC_EncType_AAC, 0, 0.0, false},
                      ViewerScenario{"H265G711aWithLoss", VideoCodec::kH265, RTC_EncType_G711A, 0, 0.05, false},
                      ViewerScenario{"H265StereoAacWithLossAndRtx", VideoCodec::kH265, RTC_EncType_AAC, 1, 0.05, true},
                      ViewerScenario{"H264G711aWithLossAndRtx", VideoCodec::kH264, RTC_EncType_G711A, 0, 0.05, true}),
    [](const ::testing::TestParamInfo<ViewerScenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace webrtc
