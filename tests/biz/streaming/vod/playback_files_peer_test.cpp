// Playback by time of a device that stores files, end to end: "StartVodByTime" through ov_tessera_adapter,
// the scripted relay server playing, seeking, pausing and resuming, and a device program with three
// recordings and a gap. The server must receive the pictures of the right files at the right times, none
// lost to the pause, then the completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "file_camera.h"
#include "net.h"
#include "process.h"
#include "relay_harness.h"
#include "relay_test_media.h"
#include "rtmp_server_peer.h"
#include "stream_session_harness.h"
#include "text.h"

namespace sessiontest {
namespace {

constexpr int kFps = 10;
constexpr int kFrameMs = 100;  // one picture per frame period: the files play in real time
constexpr int kBegin = 1700000000;

// Four seconds of test pattern, the same size and encoder settings for every file, told apart by a filter.
std::vector<facadetest::AccessUnit> Clip(const std::string& filter) {
    testsupport::TempDir dir;
    const std::string path = dir.File("clip.h264");
    const std::string out = testsupport::CaptureCommand(
        "timeout 120 ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=" + std::to_string(kFps) +
        " -t 4 -vf " + filter + " -pix_fmt yuv420p -c:v libx264 -g " + std::to_string(kFps) + " -bf 0 -f h264 '" +
        path + "' 2>&1");
    EXPECT_EQ(out, "");
    return facadetest::ReadAccessUnits(facadetest::VideoCodec::kH264, facadetest::ReadBytes(path));
}

using testsupport::Hex;

class FilePlaybackAgainstPeer : public StreamSessionTest {
protected:
    ov_config_s Config() const override {
        ov_config_s config = StreamSessionTest::Config();
        camera_.Install(&config);
        return config;
    }
    std::vector<ReceivedFrame> Received() const {
        std::vector<std::pair<uint32_t, std::string>> bodies;
        for (const testsupport::PeerMessage& message : peer_->Messages()) {
            if (message.type == 9) bodies.emplace_back(message.ts, testsupport::FromHex(message.body_hex));
        }
        return camera_.Identify(bodies);
    }

    // A 0..4 s, B 4..8 s, a gap, C 12..16 s after the range begin; each looks different.
    mutable FileCamera camera_{kFps, kFrameMs,
                               {{"A", kBegin, kBegin + 4, Clip("null")},
                                {"B", kBegin + 4, kBegin + 8, Clip("negate")},
                                {"C", kBegin + 12, kBegin + 16, Clip("hflip")}}};
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::RtmpServerPeer> peer_;
};

// The frames of one file, played from first_ms to its end, as the server must see them.
void ExpectRun(const std::vector<ReceivedFrame>& got, size_t* at, const std::string& file, int first_ms, int last_ms,
               int base_ms) {
    for (int file_ms = first_ms; file_ms <= last_ms; file_ms += 1000 / kFps, ++*at) {
        ASSERT_LT(*at, got.size()) << "missing " << file << " at " << file_ms;
        EXPECT_EQ(got[*at].file, file) << "frame " << *at;
        EXPECT_EQ(got[*at].file_ms, file_ms) << "frame " << *at;
        EXPECT_EQ(got[*at].wire_ms, static_cast<uint32_t>(base_ms + file_ms)) << "frame " << *at;
    }
}

TEST_F(FilePlaybackAgainstPeer, PlaysFromTheOffsetSeeksAcrossFilesSkipsTheGapAndCompletes) {
    const std::string flv = dir_.File("received.flv");
    peer_ = std::make_unique<testsupport::RtmpServerPeer>(
        "[{\"publish_ok\":true}," + relaytest::StatusStep("NetStream.Play.Start", "desc") +
            ",{\"expect_count\":4,\"type\":9}," + relaytest::StatusStep("NetStream.Seek.Start", "6000") +
            ",{\"expect_bytes\":\"" + Hex(camera_.SliceBytes("B", 2 * kFps).substr(0, 32)) +
            "\",\"type\":9,\"timing\":\"seek to first frame of B\"}," +
            relaytest::StatusStep("NetStream.Pause.Start", "desc") + "," +
            relaytest::StatusStep("NetStream.Unpause.Start", "desc") + "]",
        "tests/peers/rtmp_server_peer.py", std::vector<std::string>{"--flv", flv});
    ASSERT_TRUE(peer_->Start());
    const std::string url = CloudUrl(peer_->port(), "cam", "session=S&seek=2");
    ASSERT_EQ(Command("StartVodByTime", "{\"BeginTime\":" + std::to_string(kBegin) + ",\"EndTime\":" +
                                            std::to_string(kBegin + 20) + ",\"SessionID\":\"s\",\"PushUrl\":\"" + url +
                                            "\"}"),
              0);
    ASSERT_TRUE(Eventually([&] { return peer_->Record().find("NetStream.VOD.Complete") != std::string::npos; }, 6000))
        << logs_.Dump();
    ov_destroy();
    ASSERT_TRUE(peer_->WaitForEnd());

    const std::vector<ReceivedFrame> got = Received();
    ASSERT_FALSE(got.empty());
    // File A from 2 s until the seek, then B from 2 s (6 s into the range), then C from its beginning.
    size_t played_a = 0;
    while (played_a < got.size() && got[played_a].file == "A") ++played_a;
    ASSERT_GT(played_a, 0u);
    size_t at = 0;
    ExpectRun(got, &at, "A", 2000, 2000 + static_cast<int>(played_a - 1) * 1000 / kFps, 0);
    ExpectRun(got, &at, "B", 2000, 3900, 4000);
    ExpectRun(got, &at, "C", 0, 3900, 12000);
    EXPECT_EQ(at, got.size());
    const std::vector<std::string> calls = DeviceCalls();
    for (const char* call : {"cmd 1 1 seek 0", "cmd 1 2 seek 0"}) {
        EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
    }
    EXPECT_TRUE(relaytest::StatusFollowsLastFrame(peer_->Messages(), "NetStream.VOD.Complete"));
    EXPECT_EQ(testsupport::CaptureCommand("timeout 60 ffprobe -v error -count_frames -select_streams v:0 "
                                          "-show_entries stream=nb_read_frames -of csv=p=0 '" + flv + "'"),
              std::to_string(got.size()) + "\n");
    EXPECT_EQ(facadetest::DecodeErrors(flv), "");
    const std::string record = peer_->Record();
    const size_t timing = record.find("timing ");
    ASSERT_NE(timing, std::string::npos);
    std::cout << record.substr(timing, record.find('\n', timing) - timing) << std::endl;
}

// A playback with nothing to play: the relay server hears "NetStream.VOD.Complete" as soon as it plays,
// not after its own time-out, and the device is told to stop without having played a picture.
struct NothingToPlay {
    const char* name;
    bool recordings;  // the device lists one recording, 0..4 s into the range; otherwise none
    int seek_s;
};

class NothingToPlayAgainstPeer : public StreamSessionTest, public testing::WithParamInterface<NothingToPlay> {
protected:
    ov_config_s Config() const override {
        ov_config_s config = StreamSessionTest::Config();
        camera_.Install(&config);
        return config;
    }
    static std::vector<CameraFile> Files() {
        if (!GetParam().recordings) return {};
        return {{"A", kBegin, kBegin + 4, Clip("null")}};
    }

    mutable FileCamera camera_{kFps, kFrameMs, Files()};
};

TEST_P(NothingToPlayAgainstPeer, CompletesAtOnce) {
    testsupport::RtmpServerPeer peer(
        "[{\"publish_ok\":true}," + relaytest::StatusStep("NetStream.Play.Start", "desc") + "]");
    ASSERT_TRUE(peer.Start());
    const std::string query = "session=S&seek=" + std::to_string(GetParam().seek_s);
    ASSERT_EQ(Command("StartVodByTime", "{\"BeginTime\":" + std::to_string(kBegin) + ",\"EndTime\":" +
                                            std::to_string(kBegin + 20) + ",\"SessionID\":\"s\",\"PushUrl\":\"" +
                                            CloudUrl(peer.port(), "cam", query) + "\"}"),
              0);
    ASSERT_TRUE(Eventually([&] { return peer.Record().find("NetStream.VOD.Complete") != std::string::npos; }, 1000))
        << logs_.Dump();
    EXPECT_TRUE(Eventually([] {
        const std::vector<std::string> calls = DeviceCalls();
        return std::find(calls.begin(), calls.end(), "stop 1") != calls.end();
    }));
    for (const testsupport::PeerMessage& message : peer.Messages()) EXPECT_NE(message.type, 9);
    EXPECT_TRUE(logs_.Has("Nothing to play back, service_id = 1: playback complete")) << logs_.Dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingToPlayAgainstPeer,
                         testing::Values(NothingToPlay{"StartAfterTheLastRecording", true, 10},
                                         NothingToPlay{"EmptyRecordingList", false, 0}),
                         [](const testing::TestParamInfo<NothingToPlay>& info) { return info.param.name; });

}  // namespace
}  // namespace sessiontest
