// The standard path end to end: a peer connection from a factory built the normal way answers an
// independent standard WebRTC viewer (python3-aiortc on 127.0.0.1), which runs ICE, DTLS-SRTP as the
// client, and decodes the camera's H.264 from RFC 6184 packets.
#include <gtest/gtest.h>

#include "net.h"
#include "pc/peer_connection_factory.h"
#include "pc_harness.h"
#include "peer_control.h"
#include "peers.h"
#include "process.h"
#include "viewer_media.h"

namespace webrtc {
namespace {

constexpr int kPeerTimeoutMs = 30000;
constexpr int kFramesToDecode = 50;

// The answer as a non-trickling viewer needs it: the device's candidates in its video section.
std::string AnswerWithCandidates(const RecordingObserver& observer) {
    std::string sdp;
    observer.answer->ToString(&sdp);
    std::string lines;
    for (const std::string& c : observer.candidates) lines += "a=" + c + "\r\n";
    size_t at = sdp.find("a=mid:");
    sdp.insert(sdp.find("\r\n", at) + 2, lines + "a=end-of-candidates\r\n");
    return sdp;
}

TEST(StandardPath, AnIndependentWebRtcViewerDecodesTheCameraOverDtlsSrtp) {
    ViewerScenario s{"H264", facadetest::VideoCodec::kH264, RTC_EncType_G711A, 0, 0.0, true};
    testsupport::TempDir dir;
    std::vector<InjectedFrame> frames = MakeFrames(s, dir);
    ASSERT_GT(frames.size(), 60u);
    int port = testsupport::FreeLoopbackPort();
    testsupport::ChildProcess viewer;
    ASSERT_TRUE(viewer.Start({"/usr/bin/python3", testsupport::SourcePath("tests/peers/standard_viewer_peer.py"),
                              std::to_string(port), std::to_string(kFramesToDecode)},
                             dir.File("viewer.log")));
    ASSERT_TRUE(testsupport::WaitForTcpPort(port, 15000));
    PeerControl control(port);
    ASSERT_TRUE(control.connected());

    PeerConnectionFactory factory;
    RecordingObserver observer;
    auto pc = factory.CreatePeerConnection(LoopbackConfig(), &observer);
    AddVideoStream(factory, *pc);
    Json offer = control.Read(kPeerTimeoutMs);
    ASSERT_TRUE(offer) << testsupport::ReadFile(dir.File("viewer.log"));
    std::string error;
    ASSERT_TRUE(Negotiate(factory, *pc, observer, JsonString(offer.get(), "sdp"), &error)) << error;
    EXPECT_EQ(pc->media_path(), MediaPath::kStandard);
    Json answer(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(answer.get(), "type", "answer");
    cJSON_AddStringToObject(answer.get(), "sdp", AnswerWithCandidates(observer).c_str());
    ASSERT_TRUE(control.Send(answer.get()));
    ASSERT_TRUE(Pump(factory, [&] { return observer.Count(IceConnectionState::kConnected) > 0; }, kPeerTimeoutMs));
    // Connected is reported once DTLS has keyed the stream.
    ASSERT_TRUE(pc->SetStorePacketsStatus(0, true, 1000));

    // The viewer decodes in Python and may still be at it when the camera is done: its verdict is awaited
    // below either way.
    Json result(nullptr, cJSON_Delete);
    FeedUntilViewerDone(s, frames, [&](EncodedImage& image) { return pc->OnEncodedImage(0, &image); },
                                   [&] {
                                       if (!result) result = control.Read(1);
                                       return result != nullptr;
                                   });
    if (!result) result = control.Read(2 * kPeerTimeoutMs);
    ASSERT_TRUE(result) << testsupport::ReadFile(dir.File("viewer.log"));
    ASSERT_EQ(JsonString(result.get(), "event"), "decoded") << JsonString(result.get(), "error");
    EXPECT_EQ(JsonString(result.get(), "dtls"), "connected");
    EXPECT_EQ(cJSON_GetObjectItem(result.get(), "width")->valueint, 640);
    EXPECT_EQ(cJSON_GetObjectItem(result.get(), "height")->valueint, 480);
    viewer.Stop();
}

}  // namespace
}  // namespace webrtc
