// The demo program streaming end to end: recording queries answered from the simulated camera, a live
// push that nginx receives and ffmpeg decodes, the switch to the sub stream, and a playback by time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_test_support.h"
#include "demo_cloud_fixture.h"
#include "demo_media_check.h"
#include "flv_file.h"
#include "rtmp_server_peer.h"
#include "text.h"

namespace {

// The cloud's call that starts the camera's main-stream push to nginx's stream "cam".
std::string StartLivePush(const testsupport::NginxPeer& nginx, const std::string& message_id) {
    const std::string push_url = "rtmp://127.0.0.1:" + std::to_string(nginx.rtmp_port()) + "/live?token=demo/cam";
    return R"({"send": "service", "name": "StartPushStreaming", "id": ")" + message_id +
           R"(", "params": {"PushUrl": ")" + push_url + R"(", "StreamType": 0}})";
}

using demotest::Connected;
using demotest::DemoCloud;
using demotest::PropertyPost;
using demotest::RrpcReply;

const char kRecordQuery[] = R"({"BeginTime":1700000000,"EndTime":1700086400,"QuerySize":10,"Type":99})";

std::string Rrpc(const std::string& rrpc_id, const std::string& service, const std::string& params) {
    return R"({"send": "rrpc", "rrpc_id": ")" + rrpc_id + R"(", "id": ")" + rrpc_id +
           R"(", "method": "thing.service.)" + service + R"(", "params": )" + params + "}";
}

// The two recordings, 3 s each, back to back from the asked begin time; the file names in Base64.
TEST_F(DemoCloud, AnswersRecordingQueriesFromTheCamera) {
    StartCloud({
        Connected(),
        Rrpc("5001", "QueryRecordList", kRecordQuery),
        RrpcReply("5001",
                  R"({"RecordList":[)"
                  R"({"FileName":"YWFjX2gyNjVfNzY4","Size":0,"Type":2,"EndTime":1700000003,"BeginTime":1700000000},)"
                  R"({"FileName":"YWFjX2gyNjVfNjQw","Size":0,"Type":2,"EndTime":1700000006,"BeginTime":1700000003}]})"),
        Rrpc("5002", "QueryRecordTimeList", kRecordQuery),
        RrpcReply("5002", R"({"TimeList":[{"Type":2,"EndTime":1700000006,"BeginTime":1700000000}]})"),
        Rrpc("5003", "QueryMonthRecord", R"({"Month":"202612"})"),
        RrpcReply("5003", R"({"RecordFlags":"1000000000100000000000000001000"})"),
    });
    StartDemo();
    if (HasFatalFailure()) return;
    ExpectScenarioPassed();
    EXPECT_NE(demo_.Log().find("Month:202612 \n"), std::string::npos);
}

// Pictures (video frames past the decoder configuration) nginx has recorded so far.
size_t RecordedPictures(const std::string& flv_path) {
    size_t pictures = 0;
    for (const auto& tag : facadetest::ReadFlvTags(flv_path)) {
        pictures += tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 1 ? 1 : 0;
    }
    return pictures;
}

// At least 10 s of the main stream, then the property set switches the push to the sub stream: the
// decoder sees the resolution change, and every picture is one of the camera's own.
TEST_F(DemoCloud, LivePushDecodesAndSwitchesToTheSubStream) {
    constexpr size_t kMainPictures = 160;  // above 10 s at 15 fps
    testsupport::NginxPeer nginx;
    ASSERT_TRUE(nginx.Start());
    StartCloud({
        Connected(),
        StartLivePush(nginx, "31"),
    });
    StartDemo();
    if (HasFatalFailure()) return;
    ExpectScenarioPassed();
    ASSERT_TRUE(testsupport::Eventually([&] { return RecordedPictures(nginx.RecordPath("cam")) >= kMainPictures; }))
        << demo_.Log();
    StartCloud({
        R"({"send": "property_set", "id": "32", "params": {"StreamVideoQuality": 0}})",
        PropertyPost(R"({"StreamVideoQuality":0})"),
    });
    ExpectScenarioPassed();
    const size_t switched_at = RecordedPictures(nginx.RecordPath("cam"));
    ASSERT_TRUE(testsupport::Eventually([&] { return RecordedPictures(nginx.RecordPath("cam")) >= switched_at + 45; }))
        << demo_.Log();
    demo_.Stop();

    const demotest::DecodedPush push = demotest::DecodeRecording(nginx.RecordPath("cam"), dir_.File("cam.hevc"));
    ASSERT_TRUE(push.ok) << push.error << "\n--- device ---\n"
                         << demo_.Log() << "\n--- nginx ---\n"
                         << nginx.ErrorLog();
    EXPECT_EQ(push.decode_errors, "");
    ASSERT_FALSE(push.runs.empty());
    EXPECT_EQ(push.runs[0].size, "320x180");
    EXPECT_GE(push.runs[0].frames, kMainPictures);
    ASSERT_GE(push.runs.size(), 2u);
    EXPECT_EQ(push.runs[1].size, "192x108");
    EXPECT_GT(push.runs[1].frames, 0u);
    EXPECT_EQ(push.runs.size(), 2u);
    const std::vector<std::string> camera = demotest::FrameDigests(media_.File("aac_h265_768"));
    const std::vector<std::string> camera_sub = demotest::FrameDigests(media_.File("aac_h265_640"));
    EXPECT_EQ(demotest::UnknownFrames(push.digests, {camera, camera_sub}), 0u);
}

// The last NAL unit of an Annex-B access unit: the picture's slice, which a relay carries unchanged.
std::string LastUnit(const std::string& access_unit) {
    const size_t start = access_unit.rfind(std::string("\0\0\1", 3));
    return start == std::string::npos ? std::string() : access_unit.substr(start + 3);
}

using testsupport::Hex;

// The cloud's call that plays the two recordings back by time from seek_s in, to the scripted relay server.
std::string StartVodByTime(const testsupport::RtmpServerPeer& relay, const std::string& id, int seek_s) {
    return R"({"send": "service", "name": "StartVodByTime", "id": ")" + id +
           R"(", "params": {"BeginTime": 1700000000, "EndTime": 1700000006, "SessionID": "s)" + id +
           R"(", "PushUrl": ")" +
           relay.Url("live?token=demo&session=s" + id + "&seek=" + std::to_string(seek_s) + "/vod") + R"("}})";
}

// The slices of a media set's video frames from where a seek to seek_ms lands on: the first key frame
// after that time.
std::vector<std::string> SlicesAfterSeek(const std::string& prefix, uint32_t seek_ms) {
    std::vector<std::string> slices;
    for (const camtest::MediaRecord& record : camtest::LoadRecords(prefix)) {
        if (record.info.media_type != kMediaTypeVideo) continue;
        if (slices.empty() && !(IsVideoKeyFrame(record.info) && record.info.timestamp > seek_ms)) continue;
        slices.push_back(LastUnit(record.payload));
    }
    return slices;
}

// A playback from 4 s into the two 3-s recordings: the scripted relay server plays, and the frames it
// gets are those of the second recording from the seek to its first second on, in order.
TEST_F(DemoCloud, PlaybackByTimeStartsInTheSecondRecordingAtTheOffset) {
    constexpr int kFrames = 12;
    testsupport::RtmpServerPeer relay(R"([{"publish_ok":true},)"
                                      R"({"send":"onStatus","code":"NetStream.Play.Start","description":"play"},)"
                                      R"({"expect_count":)" +
                                      std::to_string(kFrames + 1) +
                                      R"(,"type":9},)"
                                      R"({"drop":true}])");
    ASSERT_TRUE(relay.Start());
    StartCloud({Connected(), StartVodByTime(relay, "41", 4)});
    StartDemo();
    if (HasFatalFailure()) return;
    ExpectScenarioPassed();
    ASSERT_TRUE(relay.WaitForEnd()) << demo_.Log();

    std::vector<testsupport::PeerMessage> video;
    for (const auto& message : relay.Messages()) {
        if (message.type == 9) video.push_back(message);
    }
    ASSERT_GE(video.size(), static_cast<size_t>(kFrames + 1)) << relay.Record();
    const std::vector<std::string> expected = SlicesAfterSeek(media_.File("aac_h265_640"), 1000);
    ASSERT_GE(expected.size(), static_cast<size_t>(kFrames));
    // The first video message is the decoder configuration; the frames follow.
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_NE(video[i + 1].body_hex.find(Hex(expected[i])), std::string::npos) << "frame " << i;
    }
}

// Recordings stored as files: from 1 s in, the first recording from its first key frame after 1 s; when the
// camera reports its end, the second from its beginning; after the second's last frame, the completion.
TEST_F(DemoCloud, PlaybackByTimeOfRecordingFilesChainsTheFilesAndCompletes) {
    testsupport::RtmpServerPeer relay(R"([{"publish_ok":true},)"
                                      R"({"send":"onStatus","code":"NetStream.Play.Start","description":"play"}])");
    ASSERT_TRUE(relay.Start());
    StartCloud({Connected(), StartVodByTime(relay, "42", 1)});
    StartDemo({"--record-mode", "file"});
    if (HasFatalFailure()) return;
    ExpectScenarioPassed();
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return relay.Record().find("NetStream.VOD.Complete") != std::string::npos; }, 3000))
        << demo_.Log();
    demo_.Stop();
    ASSERT_TRUE(relay.WaitForEnd());

    // Pictures only: each file brings its own decoder configuration.
    std::vector<testsupport::PeerMessage> pictures;
    size_t last_video = 0, complete = 0, index = 0;
    for (const auto& message : relay.Messages()) {
        ++index;
        if (message.type == 9) last_video = index;
        if (message.type == 9 && message.body_hex.compare(2, 2, "01") == 0) pictures.push_back(message);
        if (message.args.find("NetStream.VOD.Complete") != std::string::npos) complete = index;
    }
    EXPECT_GT(complete, last_video);
    std::vector<std::string> expected = SlicesAfterSeek(media_.File("aac_h265_768"), 1000);
    const size_t first_file = expected.size();
    for (const std::string& slice : SlicesAfterSeek(media_.File("aac_h265_640"), 0)) expected.push_back(slice);
    ASSERT_EQ(pictures.size(), expected.size()) << relay.Record();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NE(pictures[i].body_hex.find(Hex(expected[i])), std::string::npos) << "frame " << i;
    }
    // The second file's frames sit on the range's time line, after the first file's 3 s.
    EXPECT_LT(pictures[first_file - 1].ts, 3000u);
    EXPECT_GT(pictures[first_file].ts, 3000u);
    EXPECT_NE(demo_.Log().find("file end, service_id:1 file:aac_h265_768\n"), std::string::npos);
}

// The cloud asks for a picture: the demo captures the camera's picture for that request and the SDK
// uploads it to the given URL (nginx over TLS, trusted through the same CA as the broker).
TEST_F(DemoCloud, RequestedPictureIsCapturedAndUploaded) {
    testsupport::NginxPeer nginx(&fixture_.certs());
    ASSERT_TRUE(nginx.Start());
    const std::string url =
        "https://localhost:" + std::to_string(nginx.https_port()) + "/up/requested.jpg?Expires=1700000000&Signature=x";
    StartCloud({
        Connected(),
        R"({"send": "service", "name": "TriggerPicCapture", "id": "51", "params": {"UploadUrl": ")" + url + R"("}})",
    });
    StartDemo();
    if (HasFatalFailure()) return;
    ExpectScenarioPassed();
    const std::string picture = testsupport::ReadFile(media_.File("1.jpg"));
    ASSERT_FALSE(picture.empty());
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return testsupport::ReadFile(nginx.WwwPath("up/requested.jpg")) == picture; }, 3000))
        << demo_.Log() << "\n--- nginx ---\n"
        << nginx.ErrorLog();
    EXPECT_NE(demo_.Log().find("trigger_id:51\n"), std::string::npos);
}

// The camera's AAC frames (ADTS) of a media set, one after the other: a viewer's voice for the intercom.
std::string AdtsAudio(const std::string& prefix) {
    std::string adts;
    for (const camtest::MediaRecord& record : camtest::LoadRecords(prefix)) {
        if (record.info.media_type == kMediaTypeAudio) adts += record.payload;
    }
    return adts;
}

// With a live push running, the cloud opens an intercom: the demo starts its side with the camera's audio
// format, the viewer's audio reaches its receive callbacks, and the camera's audio goes to the intercom
// server as well; when the server goes away the demo is told to stop.
TEST_F(DemoCloud, IntercomCarriesTheViewersVoiceAndTheCamerasAudio) {
    constexpr int kDeviceAudio = 20;
    testsupport::NginxPeer nginx;
    ASSERT_TRUE(nginx.Start());
    ASSERT_TRUE(testsupport::WriteFile(dir_.File("viewer.aac"), AdtsAudio(media_.File("aac_h265_768"))));
    testsupport::RtmpServerPeer intercom(R"([{"intercom_ok":true},{"viewer_audio":"aac","file":")" +
                                             dir_.File("viewer.aac") + R"("},{"expect_count":)" +
                                             std::to_string(kDeviceAudio + 1) + R"(,"type":8},{"drop":true}])",
                                         "tests/peers/rtmp_intercom_peer.py", {});
    ASSERT_TRUE(intercom.Start());
    StartCloud({
        Connected(),
        StartLivePush(nginx, "61"),
        R"({"send": "service", "name": "StartVoiceIntercom", "id": "62", "params": {"IntercomUrl": ")" +
            intercom.Url("live?token=t1/talk") + R"(", "Key": "{}"}})",
    });
    StartDemo();
    if (HasFatalFailure()) return;
    ExpectScenarioPassed();
    ASSERT_TRUE(intercom.WaitForEnd()) << demo_.Log();

    // The intercom's service id, and the camera's audio announced: mono, 16 bits, 16 kHz (MPEG-4 index 8).
    const std::string start = "start voice intercom, service id=";
    std::string log = demo_.Log();
    const size_t at = log.find(start);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t id_end = log.find(',', at + start.size());
    const std::string id = log.substr(at + start.size(), id_end - at - start.size());
    const std::string meta = ", meta data: 0, 1, 8\n";
    EXPECT_EQ(log.compare(id_end, meta.size(), meta), 0) << log.substr(at, 60);
    EXPECT_TRUE(demo_.WaitForCount("stop voice intercom, service_id=" + id + "\n", 1)) << log;
    log = demo_.Log();
    EXPECT_NE(log.find("voice intercom receive metadata, service_id:" + id + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("voice intercom receive voice data, size:"), std::string::npos) << log;
    EXPECT_NE(log.find("voice intercom send data, size:"), std::string::npos) << log;
    EXPECT_GE(testsupport::Occurrences(intercom.Record(), "device_audio body="), kDeviceAudio);
}

}  // namespace
