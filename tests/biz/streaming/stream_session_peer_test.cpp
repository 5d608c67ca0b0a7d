// Recorded playback and pre-event pushes against the scripted relay server: the server's play, pause, seek,
// play-parameter, stop and key-frame commands reach the device program as push-streaming commands, the
// frames on the wire follow them, completions come after the last frame, and a full buffer pauses the
// device until the server has drained it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "biz/streaming/stream_session.h"
#include "common/thread_pool.h"
#include "net.h"
#include "relay_harness.h"
#include "relay_test_media.h"
#include "rtmp_server_peer.h"
#include "stream_session_harness.h"

namespace sessiontest {
namespace {

using relaytest::PlayParamDescription;
using relaytest::StatusFollowsLastFrame;
using relaytest::StatusStep;
using relaytest::WireFrames;
using testsupport::RtmpServerPeer;

// Builds the text the recorder keeps for a push-streaming command. For example, Cmd(3,
// OV_STORAGE_RECORD_SEEK, 5000) gives "cmd 3 <command number> seek 5000 speed 0 key_only 0"; the
// fields after the command default to 0.
std::string Cmd(int id, ov_on_push_streaming_cmd_type_e cmd, unsigned seek = 0, unsigned speed = 0,
                unsigned key_only = 0) {
    char text[96];
    snprintf(text, sizeof text, "cmd %d %d seek %u speed %u key_only %u", id, cmd, seek, speed, key_only);
    return text;
}

// Playback and pre-event pushes toward a scripted RTMP server, which answers the publish and then
// runs the steps each test gives.
class PlaybackAgainstPeer : public StreamSessionTest {
protected:
    // Starts the scripted server with the steps after its publish answer.
    void StartPeer(const std::string& steps) {
        // steps is appended after the publish answer, so it must be empty or start with a comma.
        peer_ = std::make_unique<RtmpServerPeer>("[{\"publish_ok\":true}" + steps + "]");
        ASSERT_TRUE(peer_->Start());
    }
    // A playback of the file a.mp4 towards the peer, configured by the device. Its service id.
    int StartVod(unsigned bitrate_kbps = 500) {
        // The playback URL carries session=S, which the connect check expects back after the
        // token.
        const std::string url = CloudUrl(peer_->port(), "cam", "session=S");
        EXPECT_EQ(Command("StartVod", "{\"FileName\":\"YS5tcDQ=\",\"SessionID\":\"s\",\"PushUrl\":\"" + url + "\"}"),
                  0);
        // Configures whichever device the StartVod command started.
        return Configure(bitrate_kbps);
    }
    int Configure(unsigned bitrate_kbps) {
        // Takes the newest start id, so a test with one push gets that push's id.
        const std::vector<int> ids = StartedIds();
        if (ids.empty()) {
            ADD_FAILURE() << "the device was not started\n" << logs_.Dump();
            return 0;
        }
        const ov_video_param_s video{OV_VIDEO_FORMAT_H264, 25, 2000};
        const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_16000, OV_AUDIO_SAMPLE_BITS_16BIT,
                                     OV_AUDIO_CHANNEL_MONO};
        // Configures with the caller's bitrate and 16 kHz mono AAC audio.
        EXPECT_EQ(ov_stream_send_config(ids.back(), bitrate_kbps, 0, &video, &audio), 0);
        return ids.back();
    }
    // Sends "K0 P40 A50"-style frames through the ov_ calls; the results, in order.
    static std::vector<int> Feed(int id, const std::string& frames, size_t size = 64) {
        std::vector<int> results;
        // "K0 P40 A50" is a key frame at 0 ms, a non-key video frame at 40 ms and an audio frame
        // at 50 ms. Each is built by FrameBytes from its kind and size and sent in written order.
        for (const relaytest::TestFrame& frame : relaytest::ParseFrames(frames)) {
            std::vector<unsigned char> bytes = relaytest::FrameBytes(frame.kind, size);
            const uint32_t length = static_cast<uint32_t>(bytes.size());
            results.push_back(frame.kind == 'A' ? ov_stream_send_audio(id, OV_AUDIO_FORMAT_AAC, bytes.data(), length,
                                                                       frame.time_ms)
                                                : ov_stream_send_video(id, OV_VIDEO_FORMAT_H264, bytes.data(), length,
                                                                       frame.kind == 'K', frame.time_ms));
        }
        return results;
    }
    static bool DeviceGot(const std::string& call) {
        // Each poll settles the task queues before looking, and the call may be anywhere in the
        // list.
        return Eventually([&] {
            Settle();
            for (const std::string& got : DeviceCalls()) {
                if (got == call) return true;
            }
            return false;
        });
    }
    bool WireIs(const std::string& frames) {
        // Compares the frames the server has received, in the same K/P/A notation, until they
        // match or the wait gives up.
        return Eventually([&] { return WireFrames(peer_->Messages()) == frames; });
    }

    std::unique_ptr<RtmpServerPeer> peer_;
};

TEST_F(PlaybackAgainstPeer, TheServersCommandsReachTheDeviceInOrder) {
    StartPeer("," + StatusStep("NetStream.Play.Start", "desc") + "," + StatusStep("NetStream.Pause.Start", "desc") +
              "," + StatusStep("NetStream.Unpause.Start", "desc") + "," + StatusStep("NetStream.Seek.Start", "5000") +
              "," + StatusStep("NetStream.SetPlayParam.Start", PlayParamDescription(true, 2)) + "," +
              StatusStep("NetStream.Stop.Start", "desc") + "," + StatusStep("NetStream.ForceIFrame.Start", "desc"));
    const int id = StartVod();
    // The I-frame request is the last status step, so once it arrives every earlier command has
    // too.
    ASSERT_TRUE(DeviceGot(Cmd(id, OV_LIVE_REQUEST_I_FRAME))) << logs_.Dump();
    // Each status maps to one command in script order; the SetPlayParam step becomes speed 2 with
    // key_only 1.
    EXPECT_EQ(DeviceCalls(),
              (std::vector<std::string>{"start 1 type 1 pre 0 file a.mp4 base 0 offset 0 begin 0 end 0 seek 0",
                                        Cmd(id, OV_STORAGE_RECORD_START), Cmd(id, OV_STORAGE_RECORD_PAUSE),
                                        Cmd(id, OV_STORAGE_RECORD_UNPAUSE), Cmd(id, OV_STORAGE_RECORD_SEEK, 5000),
                                        Cmd(id, OV_STORAGE_RECORD_SET_PARAM, 0, 2, 1), Cmd(id, OV_STORAGE_RECORD_STOP),
                                        Cmd(id, OV_LIVE_REQUEST_I_FRAME)}));
    // The publish went out under the signed playback URL.
    const std::vector<testsupport::PeerMessage> connect = peer_->Commands("connect");
    ASSERT_EQ(connect.size(), 1u);
    // The 20 characters matched here are followed by 64 further characters, then connect's app
    // must hold "&session=S"," exactly there.
    const size_t app = connect[0].args.find("\"app\":\"live?token=T-");
    ASSERT_NE(app, std::string::npos) << connect[0].args;
    EXPECT_EQ(connect[0].args.compare(app + 20 + 64, 12, "&session=S\","), 0) << connect[0].args;
}

TEST_F(PlaybackAgainstPeer, SeekPositionsOutsideTheCommandsRangeAreClamped) {
    StartPeer("," + StatusStep("NetStream.Seek.Start", "-5000") + "," + StatusStep("NetStream.Seek.Start", "1e20") +
              "," + StatusStep("NetStream.Seek.Start", "nan"));
    const int id = StartVod();
    // Four calls are the start plus one seek per status step.
    ASSERT_TRUE(Eventually([] {
        Settle();
        return DeviceCalls().size() == 4;
    })) << logs_.Dump();
    // -5000 and nan become 0, and 1e20 becomes 4294967295, the largest unsigned 32-bit value.
    EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{DeviceCalls()[0], Cmd(id, OV_STORAGE_RECORD_SEEK, 0),
                                                       Cmd(id, OV_STORAGE_RECORD_SEEK, 4294967295u),
                                                       Cmd(id, OV_STORAGE_RECORD_SEEK, 0)}));
}

TEST_F(PlaybackAgainstPeer, AfterASeekTheDevicesKeyFrameIsTheFirstFrameSent) {
    // The server reads three video tags before asking for a seek to 2000 ms.
    StartPeer(",{\"expect_count\":3,\"type\":9}," + StatusStep("NetStream.Seek.Start", "2000"));
    const int id = StartVod();
    Feed(id, "K0 P40");
    ASSERT_TRUE(DeviceGot(Cmd(id, OV_STORAGE_RECORD_SEEK, 2000))) << logs_.Dump();
    Feed(id, "K2000 P2040 A2050 P2080");
    // The frames after the seek start with the device's key frame at 2000, right after the two
    // frames sent before it.
    EXPECT_TRUE(WireIs("K0 P40 K2000 P2040 A2050 P2080")) << WireFrames(peer_->Messages());
}

TEST_F(PlaybackAgainstPeer, KeyOnlyPlaybackSendsOnlyKeyFrames) {
    // Key-only at speed 4 after two video tags, then back to normal play at speed 2 after four.
    StartPeer(",{\"expect_count\":2,\"type\":9}," +
              StatusStep("NetStream.SetPlayParam.Start", PlayParamDescription(true, 4)) +
              ",{\"expect_count\":4,\"type\":9}," +
              StatusStep("NetStream.SetPlayParam.Start", PlayParamDescription(false, 2)));
    const int id = StartVod();
    Feed(id, "K0");
    ASSERT_TRUE(DeviceGot(Cmd(id, OV_STORAGE_RECORD_SET_PARAM, 0, 4, 1))) << logs_.Dump();
    // A device that keeps sending everything: only the key frames go out.
    Feed(id, "P40 A50 K80 P120 A130 K160");
    ASSERT_TRUE(DeviceGot(Cmd(id, OV_STORAGE_RECORD_SET_PARAM, 0, 2, 0)));
    Feed(id, "P200 A210 K240 P280 A290");
    // P40, A50, P120 and A130 are held back while key-only is on. After it ends, P200 and A210 are
    // held back too, until the key frame K240 restarts normal play.
    EXPECT_TRUE(WireIs("K0 K80 K160 K240 P280 A290")) << WireFrames(peer_->Messages());
}

TEST_F(PlaybackAgainstPeer, PreEventCompletionFollowsTheLastFrame) {
    StartPeer("");
    // A pre-event push: PreTime 10 reaches the device as pre 10 in a start of type 3.
    ASSERT_EQ(Command("StartPushStreaming",
                      PushPayload(CloudUrl(peer_->port(), "pre", "pre=1"), 0, "\"PreTime\":10")),
              0);
    const int id = Configure(500);
    ASSERT_EQ(DeviceCalls().front(), "start 1 type 3 pre 10 file  base 0 offset 0 begin 0 end 0 seek 0");
    Feed(id, "K0 P40 A50 P80 K120 P160 A170");
    // Asks for the completion once every frame has been sent.
    EXPECT_EQ(ov_post_pre_complete(id), 0);
    ASSERT_TRUE(Eventually([&] { return logs_.Has("[Pre relay 1] Send pre complete success"); })) << logs_.Dump();
    // Ending the SDK closes the connection, so the server's record is complete when WaitForEnd
    // returns.
    ov_destroy();
    ASSERT_TRUE(peer_->WaitForEnd());
    const std::vector<testsupport::PeerMessage> messages = peer_->Messages();
    EXPECT_EQ(WireFrames(messages), "K0 P40 A50 P80 K120 P160 A170");
    // The completion status comes after the last frame on the wire, not before it.
    EXPECT_TRUE(StatusFollowsLastFrame(messages, "NetStream.Pre.Complete"));
}

TEST_F(PlaybackAgainstPeer, AFullPreEventBufferRefusesFramesAndTellsTheDeviceToSendAgain) {
    testsupport::TempDir dir;
    // hold_until names a file that is never created, so after two video tags the server stops
    // reading for good.
    StartPeer(",{\"expect_count\":2,\"type\":9},{\"hold_until\":\"" + dir.File("never") + "\"}");
    ASSERT_EQ(Command("StartPushStreaming", PushPayload(CloudUrl(peer_->port(), "pre", "pre=1"), 0)), 0);
    const int id = Configure(500);
    Feed(id, "K0");
    // The server reads nothing more: the buffer fills and a pre-event recording keeps what it has.
    uint32_t time_ms = 0;
    int result = 0;
    // Sends frames of size 8192 every 40 ms until one is refused. The first refusal must be the
    // full-buffer warning, and so must the next frame's result.
    ASSERT_TRUE(Eventually([&] {
        time_ms += 40;
        result = Feed(id, "P" + std::to_string(time_ms), 8192)[0];
        return result != OV_ERROR_NONE;
    }, 20000)) << logs_.Dump();
    EXPECT_EQ(result, OV_WARN_BUF_FULL);
    EXPECT_EQ(Feed(id, "P" + std::to_string(time_ms + 40), 8192)[0], OV_WARN_BUF_FULL);
}

TEST_F(PlaybackAgainstPeer, AFullBufferPausesTheDeviceUntilTheServerHasDrainedIt) {
    testsupport::TempDir dir;
    const std::string release = dir.File("release");
    // The server stops reading after two video tags until the release file exists.
    StartPeer(",{\"expect_count\":2,\"type\":9},{\"hold_until\":\"" + release + "\"}");
    const int id = StartVod(500);
    // The server stops reading: the socket, then the relay buffer fill until the device is paused.
    uint32_t time_ms = 0;
    Feed(id, "K0");
    // Keeps feeding large frames until the newest device call is a pause.
    ASSERT_TRUE(Eventually([&] {
        time_ms += 40;
        Feed(id, "P" + std::to_string(time_ms), 8192);
        Settle();
        return DeviceCalls().back() == Cmd(id, OV_STORAGE_RECORD_PAUSE);
    }, 20000)) << logs_.Dump();
    // The paused device sends nothing more; the server reads again and the buffer drains.
    FILE* file = fopen(release.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    ASSERT_TRUE(DeviceGot(Cmd(id, OV_STORAGE_RECORD_UNPAUSE))) << logs_.Dump();
    const std::vector<std::string> calls = DeviceCalls();
    // After the start there was exactly one pause and one unpause, since feeding stopped at the
    // first pause.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
              (std::vector<std::string>{Cmd(id, OV_STORAGE_RECORD_PAUSE), Cmd(id, OV_STORAGE_RECORD_UNPAUSE)}));
}

TEST_F(PlaybackAgainstPeer, ARelayEndingUnderPeerToPeerViewersLetsItGoWhileFramesFlow) {
    StreamSession::GetInstance()->OnStatus(true);  // viewers have the device streaming under id 1
    // Settles so the status is handled before the push command.
    Settle();
    // The server drops the connection after three video tags, ending the relay while the device
    // thread sends.
    StartPeer(",{\"expect_count\":3,\"type\":9},{\"drop\":true}");
    ASSERT_EQ(Command("StartPushStreaming", PushPayload(CloudUrl(peer_->port(), "cam"), 0)), 0);
    const int id = Configure(500);
    ASSERT_EQ(id, 1);
    // A device thread keeps sending while the relay ends and is detached under it; the peer-to-peer
    // module still takes the frames afterwards.
    std::atomic<bool> stop{false};
    std::atomic<int> taken_after_detach{0};
    std::thread device([&] {
        for (uint32_t time_ms = 0; !stop; time_ms += 40) {
            // "P2P exist" in the log marks the relay as detached; a result of 0 or more after it
            // counts as a frame taken after the detach.
            const bool detached = logs_.Has("P2P exist");
            // Every tenth frame, at multiples of 400 ms, is a key frame.
            const std::vector<int> results = Feed(id, (time_ms % 400 == 0 ? "K" : "P") + std::to_string(time_ms));
            if (detached && results[0] >= 0) ++taken_after_detach;
        }
    });
    // More than ten frames accepted after the detach show the stream still flows.
    const bool detached = Eventually([&] { return taken_after_detach > 10; });
    stop = true;
    device.join();
    ASSERT_TRUE(detached) << logs_.Dump();
    EXPECT_TRUE(Eventually([] { return ThreadPool::GetInstance()->GetThreadRemain() == 10; }));
    // The viewers still have the stream: the device was not stopped.
    Settle();
    // Only the start of type 0 and the I-frame request: no stop reached the device.
    EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"start 1 type 0 pre 0 file  base 0 offset 0 begin 0 end 0 seek 0",
                                                       Cmd(id, OV_LIVE_REQUEST_I_FRAME)}));
}

}  // namespace
}  // namespace sessiontest
