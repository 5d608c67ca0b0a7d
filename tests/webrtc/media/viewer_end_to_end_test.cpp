// End to end against the independent Python viewer (tools/p2p_viewer) on loopback UDP: real H.264 and
// H.265 from ffmpeg with AAC or G.711A audio go through the send stream; the viewer decrypts, repairs
// the losses it causes itself with NACKs, and must rebuild every frame byte for byte.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "eventually.h"
#include "loopback_network_thread.h"
#include "media/rtp_send_stream.h"
#include "media_reader.h"
#include "net.h"
#include "process.h"
#include "rtcp/rtcp_parser.h"

namespace webrtc {
namespace {

using facadetest::VideoCodec;

struct InjectedFrame {
    std::vector<uint8_t> data;
    bool audio = false;
    bool key = false;
    int64_t time_ms = 0;
};

struct Scenario {
    const char* name;
    VideoCodec codec;
    RTC_ENC_TYPE audio;
    int audio_channel;  // as the P2P module passes it: 0 mono, 1 stereo
    double drop;
    int rtx_payload_type;
};

const std::array<uint8_t, 16> kKey = {'v', 'i', 'e', 'w', 'e', 'r', 'p', 'a', 's', 's', 'w', 'o', 'r', 'd', '0', '1'};

std::vector<uint8_t> ReadAlaw(const testsupport::TempDir& dir, std::vector<std::vector<uint8_t>>* frames) {
    std::string path = dir.File("audio.alaw");
    testsupport::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 4 "
                            "-c:a pcm_alaw -f alaw '" + path + "'");
    std::vector<uint8_t> bytes = facadetest::ReadBytes(path);
    for (size_t pos = 0; pos + 320 <= bytes.size(); pos += 320) frames->emplace_back(bytes.begin() + pos, bytes.begin() + pos + 320);
    return bytes;
}

// Four seconds of noisy 640x480 video at about 2 Mbit/s, so that frames span tens of packets.
bool MakeVideo(VideoCodec codec, const std::string& path) {
    std::string encoder = codec == VideoCodec::kH264 ? "-c:v libx264 -bf 0 -g 25 -f h264"
                                                     : "-c:v libx265 -x265-params log-level=error:bframes=0:keyint=25 -f hevc";
    return testsupport::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -t 4 "
                                   "-vf noise=alls=30:allf=t -pix_fmt yuv420p -b:v 2M -maxrate 2M -bufsize 1M " +
                                   encoder + " '" + path + "' >/dev/null 2>&1") == 0;
}

// Video at 25 fps and audio at its own frame duration, merged in time order.
std::vector<InjectedFrame> MakeFrames(const Scenario& s, const testsupport::TempDir& dir) {
    std::string video_path = dir.File("source.es");
    EXPECT_TRUE(MakeVideo(s.codec, video_path));
    std::vector<std::vector<uint8_t>> audio;
    int audio_ms = 40;
    if (s.audio == RTC_EncType_AAC) {
        EXPECT_TRUE(facadetest::MakeAdtsAac(dir.File("source.aac"), 4, 16000, s.audio_channel ? 2 : 1));
        audio = facadetest::ReadAdtsFrames(facadetest::ReadBytes(dir.File("source.aac")));
        audio_ms = 64;
    } else {
        ReadAlaw(dir, &audio);
    }
    std::vector<InjectedFrame> frames;
    auto units = facadetest::ReadAccessUnits(s.codec, facadetest::ReadBytes(video_path));
    size_t a = 0;
    for (size_t v = 0; v < units.size(); ++v) {
        for (; a < audio.size() && static_cast<int64_t>(a) * audio_ms <= static_cast<int64_t>(v) * 40; ++a) {
            frames.push_back({audio[a], true, false, static_cast<int64_t>(a) * audio_ms});
        }
        frames.push_back({units[v].bytes, false, units[v].key_frame, static_cast<int64_t>(v) * 40});
    }
    return frames;
}

EncodedImage Image(const Scenario& s, const InjectedFrame& frame) {
    EncodedImage image;
    image._buffer = frame.data.data();
    image._length = frame.data.size();
    image.capture_time_ms_ = 100000 + frame.time_ms;
    image._frameType = frame.key ? kVideoFrameKey : kVideoFrameDelta;
    if (frame.audio) {
        image.frame_info_ = {RTC_FrameType_Mixer_Audio, s.audio, 16, s.audio == RTC_EncType_AAC ? 16000 : 8000, s.audio_channel};
    } else {
        image.frame_info_.rtc_frame_type_ = RTC_FrameType_Mixer_Video;
        image.frame_info_.rtc_enc_type_ = s.codec == VideoCodec::kH265 ? RTC_EncType_HEVC : RTC_EncType_H264;
    }
    return image;
}

std::vector<uint8_t> Concat(const std::vector<InjectedFrame>& frames, bool audio) {
    std::vector<uint8_t> out;
    for (const InjectedFrame& f : frames) {
        if (f.audio == audio) out.insert(out.end(), f.data.begin(), f.data.end());
    }
    return out;
}

double Number(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsNumber(item) ? item->valuedouble : -1;
}

bool Flag(const cJSON* object, const char* name) { return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(object, name)); }

class ViewerRun {
public:
    ViewerRun(const Scenario& s, const testsupport::TempDir& dir, size_t frames) {
        port_ = testsupport::FreeLoopbackUdpPort();
        log_ = dir.File("viewer.log");
        std::vector<std::string> argv = {"env", "PYTHONPATH=" OV_SOURCE_DIR "/tools", "/usr/bin/python3", "-m", "p2p_viewer",
                                         "udp", "--port", std::to_string(port_), "--key", Hex(kKey), "--out",
                                         dir.File("viewer"), "--frames", std::to_string(frames), "--drop",
                                         std::to_string(s.drop), "--pli"};
        if (s.rtx_payload_type >= 0) {
            argv.push_back("--rtx-pt");
            argv.push_back(std::to_string(s.rtx_payload_type));
        }
        started_ = viewer_.Start(argv, log_) && testsupport::Eventually([&] {
            return testsupport::ReadFile(log_).find("ready") != std::string::npos;
        });
    }
    bool started() const { return started_; }
    int port() const { return port_; }
    bool Running() { return viewer_.Running(); }
    std::string log() const { return testsupport::ReadFile(log_); }

private:
    static std::string Hex(const std::array<uint8_t, 16>& key) {
        static const char kDigits[] = "0123456789abcdef";
        std::string text;
        for (uint8_t b : key) {
            text += kDigits[b >> 4];
            text += kDigits[b & 15];
        }
        return text;
    }

    testsupport::ChildProcess viewer_;
    std::string log_;
    int port_ = 0;
    bool started_ = false;
};

class ViewerEndToEndTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(ViewerEndToEndTest, ViewerRebuildsEveryFrameByteForByte) {
    const Scenario& s = GetParam();
    testsupport::TempDir dir;
    std::vector<InjectedFrame> frames = MakeFrames(s, dir);
    ASSERT_GT(frames.size(), 60u);
    ViewerRun viewer(s, dir, frames.size());
    ASSERT_TRUE(viewer.started()) << viewer.log();

    LoopbackNetworkThread network;
    ASSERT_TRUE(network.Connect(viewer.port()));
    SendStreamConfig config;
    config.ssrc = 0x10203040;
    config.rtx_ssrc = 0x50607080;
    config.payload_type = 102;
    config.rtx_payload_type = s.rtx_payload_type;
    config.key = kKey;
    std::atomic<int> key_requests{0};
    SendStreamEnvironment env;
    env.clock = &SystemClock();
    env.network = &network;
    env.transport = &network;
    env.on_key_frame_request = [&] { ++key_requests; };
    std::unique_ptr<SendStream> stream = CreateSendStream(config, env);
    network.Start([&](const uint8_t* data, size_t len) {
        if (IsRtcpPacket(data, len)) stream->OnRtcpPacket(data, len);
    });
    stream->SetStorePacketsStatus(true, static_cast<uint16_t>(2000000 / 1200));
    network.Invoke([&] { stream->SetTransportReady(true); });

    for (const InjectedFrame& frame : frames) {
        // A full pacer queue refuses a frame whole; on a starved machine try it again once it drains.
        ASSERT_TRUE(testsupport::Eventually([&] {
            EncodedImage image = Image(s, frame);
            return stream->OnEncodedImage(image);
        })) << &frame - frames.data() << " of " << frames.size();
        usleep(10000);  // a camera hands frames over at its own pace, here 2.5 times real time
    }
    // The stream goes on, as a live one does, so that losses at its end are noticed and repaired too.
    InjectedFrame filler{frames.front().data, frames.front().audio, false, 0};
    ASSERT_TRUE(testsupport::Eventually([&] {
        EncodedImage image = Image(s, filler);
        stream->OnEncodedImage(image);
        return !viewer.Running();
    }, 6000)) << viewer.log();
    SendStreamStats stats = static_cast<RtpSendStream*>(stream.get())->Stats();
    stream.reset();
    network.Stop();

    std::string out = dir.File("viewer");
    EXPECT_EQ(facadetest::ReadBytes(out + "/video.es"), Concat(frames, false));
    EXPECT_EQ(facadetest::ReadBytes(out + "/audio.es"), Concat(frames, true));
    cJSON* summary = cJSON_Parse(testsupport::ReadFile(out + "/summary.json").c_str());
    ASSERT_NE(summary, nullptr) << viewer.log();
    const cJSON* rebuilt = cJSON_GetObjectItemCaseSensitive(summary, "frames");
    ASSERT_EQ(static_cast<size_t>(cJSON_GetArraySize(rebuilt)), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const cJSON* f = cJSON_GetArrayItem(rebuilt, static_cast<int>(i));
        SCOPED_TRACE(i);
        EXPECT_EQ(Number(f, "len"), static_cast<double>(frames[i].data.size()));
        EXPECT_EQ(Flag(f, "audio"), frames[i].audio);
        EXPECT_EQ(Flag(f, "key"), frames[i].key);
        EXPECT_EQ(Flag(f, "hevc"), !frames[i].audio && s.codec == VideoCodec::kH265);
        EXPECT_EQ(Flag(f, "aac"), frames[i].audio && s.audio == RTC_EncType_AAC);
        EXPECT_EQ(Flag(f, "stereo"), frames[i].audio && s.audio_channel != 0);
    }
    EXPECT_GT(Number(summary, "encrypted_packets"), 0);
    EXPECT_EQ(Number(summary, "inconsistent"), 0);
    EXPECT_GE(Number(summary, "sender_reports"), 1);
    EXPECT_GE(key_requests.load(), 1);
    double dropped = Number(summary, "dropped");
    if (s.drop > 0) {
        EXPECT_GT(dropped, 0);
        EXPECT_GE(Number(summary, "recovered"), 0.99 * dropped);
        EXPECT_GE(stats.packets_retransmitted, static_cast<uint64_t>(dropped));
        EXPECT_EQ(Number(summary, "retransmission_packets") > 0, s.rtx_payload_type >= 0);
    }
    cJSON_Delete(summary);
    EXPECT_EQ(facadetest::DecodeErrors(out + "/video.es", s.codec == VideoCodec::kH264 ? "-f h264" : "-f hevc"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ViewerEndToEndTest,
    ::testing::Values(Scenario{"H264MonoAac", VideoCodec::kH264, RTC_EncType_AAC, 0, 0.0, -1},
                      Scenario{"H265G711aWithLoss", VideoCodec::kH265, RTC_EncType_G711A, 0, 0.05, -1},
                      Scenario{"H264StereoAacWithLossAndRtx", VideoCodec::kH264, RTC_EncType_AAC, 1, 0.05, 97}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace webrtc
