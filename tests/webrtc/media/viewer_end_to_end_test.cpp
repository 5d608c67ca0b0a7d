// End to end against the independent Python viewer (tools/p2p_viewer) on plain loopback UDP, the send
// stream alone on a stand-in network thread: the fast variant of the peer-connection proof over ICE.
// The viewer decrypts, repairs the losses it causes itself with NACKs, and must rebuild every frame.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "eventually.h"
#include "loopback_network_thread.h"
#include "media/rtp_send_stream.h"
#include "net.h"
#include "rtcp/rtcp_parser.h"
#include "viewer_media.h"

namespace webrtc {
namespace {

using facadetest::VideoCodec;

// Passed to the viewer as --rtx-pt and to the stream as rtx_payload_type, but only when s.rtx is
// set.
constexpr int kRtxPayloadType = 97;
const std::array<uint8_t, 16> kKey = {'v', 'i', 'e', 'w', 'e', 'r', 'p', 'a', 's', 's', 'w', 'o', 'r', 'd', '0', '1'};

// Each byte becomes two lowercase hex digits, high nibble first. For example, 0x3A gives "3a", so
// the 16-byte key gives 32 characters for --key.
std::string Hex(const std::array<uint8_t, 16>& key) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : key) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

class ViewerEndToEndTest : public ::testing::TestWithParam<ViewerScenario> {};

TEST_P(ViewerEndToEndTest, ViewerRebuildsEveryFrameByteForByte) {
    const ViewerScenario& s = GetParam();
    testsupport::TempDir dir;
    std::vector<InjectedFrame> frames = MakeFrames(s, dir);
    ASSERT_GT(frames.size(), 60u);
    // The viewer listens on this free loopback UDP port, and the network thread connects to it
    // before the stream exists.
    int port = testsupport::FreeLoopbackUdpPort();
    std::vector<std::string> mode = {"udp", "--port", std::to_string(port), "--key", Hex(kKey)};
    if (s.rtx) mode.insert(mode.end(), {"--rtx-pt", std::to_string(kRtxPayloadType)});
    ViewerProcess viewer(dir);
    ASSERT_TRUE(viewer.Start(s, frames.size(), mode)) << viewer.log();

    LoopbackNetworkThread network;
    ASSERT_TRUE(network.Connect(port));
    SendStreamConfig config;
    config.ssrc = 0x10203040;
    config.rtx_ssrc = 0x50607080;
    config.payload_type = 102;
    // -1 when no RTX is negotiated, matching a viewer started without --rtx-pt.
    config.rtx_payload_type = s.rtx ? kRtxPayloadType : -1;
    config.key = kKey;
    std::atomic<int> key_requests{0};
    SendStreamEnvironment env;
    env.clock = &SystemClock();
    env.network = &network;
    // The network thread also serves as the transport, so RTP goes straight to the viewer's port.
    env.transport = &network;
    env.on_key_frame_request = [&] { ++key_requests; };
    std::unique_ptr<SendStream> stream = CreateSendStream(config, env);
    // Datagrams from the viewer that are RTCP (its NACKs and PLI) go to the stream. Anything else
    // is ignored.
    network.Start([&](const uint8_t* data, size_t len) {
        if (IsRtcpPacket(data, len)) stream->OnRtcpPacket(data, len);
    });
    // The store holds 2000000 / 1200 = 1666 packets (integer division).
    stream->SetStorePacketsStatus(true, static_cast<uint16_t>(2000000 / 1200));
    network.Invoke([&] { stream->SetTransportReady(true); });

    // Frames are refused until the transport is ready. The viewer exits after rebuilding the
    // number of frames it was given, which ends the feed.
    bool done = FeedUntilViewerDone(s, frames, [&](EncodedImage& image) { return stream->OnEncodedImage(image); },
                                    [&] { return !viewer.Running(); });
    ASSERT_TRUE(done) << viewer.log();
    // Stats are read before reset destroys the stream.
    SendStreamStats stats = static_cast<RtpSendStream*>(stream.get())->Stats();
    stream.reset();
    network.Stop();

    double dropped = ExpectViewerRebuiltEveryFrame(s, frames, viewer.out());
    // Every packet the viewer dropped on purpose must have been retransmitted at least once. The
    // viewer's PLI must have produced at least one key-frame request.
    EXPECT_GE(stats.packets_retransmitted, static_cast<uint64_t>(dropped));
    EXPECT_GE(key_requests.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ViewerEndToEndTest,
    ::testing::Values(ViewerScenario{"H264MonoAac", VideoCodec::kH264, RTC_EncType_AAC, 0, 0.0, false},
                      ViewerScenario{"H265G711aWithLoss", VideoCodec::kH265, RTC_EncType_G711A, 0, 0.05, false},
                      ViewerScenario{"H264StereoAacWithLossAndRtx", VideoCodec::kH264, RTC_EncType_AAC, 1, 0.05, true}),
    [](const ::testing::TestParamInfo<ViewerScenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace webrtc
