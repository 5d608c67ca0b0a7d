// The playback unit and the peer-to-peer module plugged into the stream session: what each is handed, and
// what the session does with their answers.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "biz/streaming/p2p/p2p_link.h"
#include "biz/streaming/stream_session.h"
#include "biz/streaming/vod/vod_unit.h"
#include "peers.h"
#include "stream_session_harness.h"

namespace sessiontest {
namespace {

using Lines = std::vector<std::string>;

// What the plugged-in fakes were told, from any thread.
class PluginLog {
public:
    // Appends under the mutex, so fakes called from the session's threads and from the test thread
    // never push into lines_ at the same time.
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    // Hands back everything logged so far and leaves the log empty by swapping with a fresh vector
    // under the lock, so each Take sees only the lines added since the previous Take; an empty
    // result means nothing was reported in between.
    Lines Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        Lines taken;
        taken.swap(lines_);
        return taken;
    }

private:
    std::mutex mutex_;
    Lines lines_;
};

// Records each call from the session as one line, so a test can compare what the module was handed
// against an exact list.
class FakeP2p : public P2pLink {
public:
    explicit FakeP2p(PluginLog& log) : log_(log) {}
    void StartNewConnection(const CRTCRequestProperty& r) override {
        log_.Add("connect " + r.service_name + " " + r.session + " " + r.token + " " + r.stun_ip + ":" +
                 std::to_string(r.stun_port) + " " + r.stun_key);
    }
    void SetConnectionProperty(unsigned int bitrate_kbps, const ov_video_param_s& video,
                               const ov_audio_param_s&) override {
        // Only the bitrate and the video frame rate go into the line; the audio parameters are not
        // recorded.
        log_.Add("config " + std::to_string(bitrate_kbps) + " fps " + std::to_string(video.fps));
    }
    // Answers true whether or not SetConnectionProperty has been called.
    bool HasConnectionProperty() const override { return true; }
    void SendFrame(const P2pFrame& f) override {
        // The first word is "video" or "audio" from f.video, and key_frame is printed as a number,
        // so a key video frame of 4 bytes at 7 ms reads "video key 1 len 4 at 7".
        log_.Add(std::string(f.video ? "video" : "audio") + " key " + std::to_string(f.key_frame) + " len " +
                 std::to_string(f.buffer_len) + " at " + std::to_string(f.timestamp_ms));
    }

private:
    PluginLog& log_;
};

// A unit whose range ends with the file "last.mp4" and at 150 s.
class FakeVodUnit : public VodUnit {
public:
    explicit FakeVodUnit(PluginLog& log) : log_(log) {}
    bool Start() override {
        log_.Add("start");
        return false;
    }
    bool Seek(double timestamp_ms) override {
        log_.Add("seek " + std::to_string(static_cast<int>(timestamp_ms)));
        // Succeeds only at or past 150000 ms, the 150 s end of the unit's range; a seek to 30000
        // ms returns false.
        return timestamp_ms >= 150000;
    }
    bool CloseFile(const std::string& filename) override {
        log_.Add("close " + filename);
        // Only the close of "last.mp4" returns true; the test expects "Add vod complete" to be
        // logged only after that close, not after "a.mp4".
        return filename == "last.mp4";
    }
    // Reports 100 for every unit, whatever range it was made for.
    double Duration() const override { return 100; }

private:
    PluginLog& log_;
};

// Makes units, except for a range that begins at 666, whose recordings it cannot list.
class FakeVodFactory : public VodUnitFactory {
public:
    explicit FakeVodFactory(PluginLog& log) : log_(log) {}
    std::unique_ptr<VodUnit> Create(int service_id, uint32_t begin_time, uint32_t end_time, uint32_t seek) override {
        // Logs the arguments in order; StartVodByTime with BeginTime 100, EndTime 200 and seek=30
        // in the push URL on id 1 logs "create 1 100 200 30".
        log_.Add("create " + std::to_string(service_id) + " " + std::to_string(begin_time) + " " +
                 std::to_string(end_time) + " " + std::to_string(seek));
        // Returning nullptr for a range that begins at 666 lets the test check that the session
        // logs "CreateFileIndex failed" and keeps no session for that id.
        return begin_time == 666 ? nullptr : std::make_unique<FakeVodUnit>(log_);
    }

private:
    PluginLog& log_;
};

// Plugs the fake module into the session singleton for each test and unplugs it afterwards.
class PeerToPeerPlugged : public StreamSessionTest {
protected:
    void SetUp() override {
        StreamSessionTest::SetUp();
        StreamSession::GetInstance()->SetP2pLink(p2p_);
    }
    void TearDown() override {
        // Unplugs before the base teardown, because the fake holds a reference to log_, a member
        // of this fixture, and the singleton outlives the fixture.
        StreamSession::GetInstance()->SetP2pLink(nullptr);
        StreamSessionTest::TearDown();
    }
    // log_ is declared before p2p_, so it is constructed first and p2p_ can take a reference to it
    // in its initializer.
    PluginLog log_;
    std::shared_ptr<FakeP2p> p2p_ = std::make_shared<FakeP2p>(log_);
};

TEST_F(PeerToPeerPlugged, TheModuleGetsTheRequestAndTheViewersGetTheLiveStream) {
    const std::string good = "{\"SignalUrl\":\"wss://h/s?token=tk&session=ss\",\"StunUrl\":\"127.0.0.1:3478?key=k\"}";
    EXPECT_EQ(Command("StartP2PStreaming", good), 0);
    // The session passes on the token and session from the signal URL and the address and key from
    // the STUN URL.
    EXPECT_EQ(log_.Take(), Lines{"connect zenq/vision/p2p/request ss tk 127.0.0.1:3478 k"});
    EXPECT_TRUE(Errors().empty()) << logs_.Dump();

    // Viewers appear: the session starts the live stream on id 1, as StartedIds confirms once the
    // work has settled.
    StreamSession::GetInstance()->OnStatus(true);
    Settle();
    ASSERT_EQ(StartedIds(), std::vector<int>{1});
    const ov_video_param_s video{OV_VIDEO_FORMAT_H264, 25, 2000};
    const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_16000, OV_AUDIO_SAMPLE_BITS_16BIT,
                                 OV_AUDIO_CHANNEL_MONO};
    unsigned char frame[4] = {0, 0, 0, 1};
    // Bitrate 500 and the 25 fps of the video parameters reach the module as "config 500 fps 25".
    EXPECT_EQ(ov_stream_send_config(1, 500, 0, &video, &audio), 0);
    EXPECT_EQ(ov_stream_send_video(1, OV_VIDEO_FORMAT_H264, frame, sizeof frame, 1, 7), 0);
    // The audio call takes no key-frame argument, so the frame reaches the module with key_frame
    // 0.
    EXPECT_EQ(ov_stream_send_audio(1, OV_AUDIO_FORMAT_AAC, frame, sizeof frame, 8), 0);
    EXPECT_EQ(log_.Take(), (Lines{"config 500 fps 25", "video key 1 len 4 at 7", "audio key 0 len 4 at 8"}));

    // Once the viewers leave, nothing takes the id's frames.
    StreamSession::GetInstance()->OnStatus(false);
    Settle();
    // With the viewers gone, id 1 is no longer bound and the send fails with -1.
    EXPECT_EQ(ov_stream_send_video(1, OV_VIDEO_FORMAT_H264, frame, sizeof frame, 1, 9), -1);
    // Nothing reached the module after the viewers left.
    EXPECT_TRUE(log_.Take().empty());
}

// Plays recordings by file with two sources, through the fake factory, with nginx as the relay
// target.
class PlaybackUnitPlugged : public StreamSessionTest {
protected:
    ov_config_s Config() const override {
        ov_config_s config = StreamSessionTest::Config();
        config.storage_record_mode = OV_STREAM_CMD_STORAGE_RECORD_BY_FILE;
        // Two sources let the second playback take id 2 while the first still holds id 1.
        config.storage_record_source_num = 2;
        return config;
    }
    void SetUp() override {
        StreamSessionTest::SetUp();
        StreamSession::GetInstance()->SetVodUnitFactory(std::make_unique<FakeVodFactory>(log_));
        // The push URLs point at this nginx, so it has to be running before any command.
        ASSERT_TRUE(nginx_.Start());
    }
    // EndTime is always 200 and SessionID "s1"; the query part of the URL carries session and,
    // optionally, seek.
    std::string Payload(const std::string& begin, const std::string& stream, const std::string& query) const {
        return "{\"BeginTime\":" + begin + ",\"EndTime\":200,\"SessionID\":\"s1\",\"PushUrl\":\"" +
               CloudUrl(nginx_.rtmp_port(), stream, query) + "\"}";
    }
    PluginLog log_;
    testsupport::NginxPeer nginx_;
};

TEST_F(PlaybackUnitPlugged, APlaybackByTimeOfFilesRunsThroughItsUnit) {
    ASSERT_EQ(Command("StartVodByTime", Payload("100", "a", "session=S&seek=30")), 0);
    // seek=30 in the URL query becomes the factory's seek argument.
    EXPECT_EQ(log_.Take(), Lines{"create 1 100 200 30"});
    EXPECT_TRUE(DeviceCalls().empty());  // the unit starts the device file by file
    EXPECT_TRUE(Errors().empty()) << logs_.Dump();

    EXPECT_EQ(ov_post_file_close(1, "a.mp4"), 0);
    // The unit answered false for "a.mp4", so no completion is logged yet.
    EXPECT_FALSE(logs_.HasSubstring("Add vod complete"));
    EXPECT_EQ(ov_post_file_close(1, "last.mp4"), 0);
    // The unit's true answer for "last.mp4" completes the playback of id 1.
    EXPECT_TRUE(logs_.Has("[Vod relay 1] Add vod complete")) << logs_.Dump();
    EXPECT_EQ(log_.Take(), (Lines{"close a.mp4", "close last.mp4"}));

    // A range whose recordings cannot be listed leaves no session behind.
    logs_.Clear();
    ASSERT_EQ(Command("StartVodByTime", Payload("666", "b", "session=T")), 0);
    // Without seek in the query the factory gets 0; the first playback still holds id 1, so this
    // one gets id 2.
    EXPECT_EQ(log_.Take(), Lines{"create 2 666 200 0"});
    // The relay service is never started for it.
    EXPECT_EQ(Errors(), Lines{"CreateFileIndex failed"}) << logs_.Dump();
    // Id 2 was not kept, so a file close for it fails with -1.
    EXPECT_EQ(ov_post_file_close(2, "a.mp4"), -1);
}

}  // namespace
}  // namespace sessiontest
