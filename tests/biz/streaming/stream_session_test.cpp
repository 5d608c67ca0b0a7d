// The stream session's commands through the public interface: sessions created, reused, evicted and ended
// as the device program sees them, and every refused command leaving nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "biz/streaming/stream_session.h"
#include "common/thread_pool.h"
#include "net.h"
#include "peers.h"
#include "stream_session_harness.h"
#include "test_config.h"

namespace sessiontest {
namespace {

using Calls = std::vector<std::string>;

const std::string kKey16 = "AAECAwQFBgcICQoLDA0ODw==";    // 16 bytes
const std::string kKey15 = "AAECAwQFBgcICQoLDA0O";        // 15 bytes
const std::string kNotBase64 = "!!!!!!!!!!!!!!!!!!!!!!==";  // decodes to 16 bytes if the alphabet is ignored

// FileName is spliced in as given, so callers pass it already Base64-encoded, or pass an empty or
// invalid name to test the refusal.
std::string VodPayload(const std::string& url, const std::string& file_name) {
    return "{\"FileName\":\"" + file_name + "\",\"SessionID\":\"s1\",\"PushUrl\":\"" + url + "\"}";
}

// begin and end are spliced in unquoted, so a caller can pass quoted text, negatives or numbers
// past 32 bits to test the type checks.
std::string VodByTimePayload(const std::string& url, const std::string& begin, const std::string& end) {
    return "{\"BeginTime\":" + begin + ",\"EndTime\":" + end + ",\"SessionID\":\"s1\",\"PushUrl\":\"" + url + "\"}";
}

// An unused loopback port: a relay towards it fails to connect.
std::string DeadUrl(const std::string& query = "") {
    return CloudUrl(testsupport::FreeLoopbackPort(), "cam", query);
}

// Renders the device's expected start line; the default rest is a start with every field 0 and an
// empty file name, hence two spaces after "file".
std::string StartCall(int id, int type, const std::string& rest = "pre 0 file  base 0 offset 0 begin 0 end 0 seek 0") {
    return "start " + std::to_string(id) + " type " + std::to_string(type) + " " + rest;
}

class StreamSessionCommands : public StreamSessionTest {
protected:
    // A failed ASSERT inside this helper returns only from the helper, so the calling test goes
    // on.
    void StartNginx() { ASSERT_TRUE(nginx_.Start()); }
    // Push URL aimed at the running nginx's RTMP port.
    std::string LiveUrl(const std::string& stream, const std::string& query = "") const {
        return CloudUrl(nginx_.rtmp_port(), stream, query);
    }
    testsupport::NginxPeer nginx_;
};

// The reason the warning about a refused command gives, by the start of the command's error line.
std::string ReasonOf(const std::string& error) {
    // Maps each error-line prefix to the reason that the drop warning names.
    static const std::pair<const char*, const char*> kReasons[] = {
        {"parse value error:", "payload not usable"},
        {"parse url error", "URL not usable"},
        {"Encrypt key is not usable", "encrypt key not usable"},
        {"Decode file name failed", "file name not usable"},
    };
    for (const auto& [start, reason] : kReasons) {
        // rfind(start, 0) == 0 holds only when error begins with start; "Encrypt key is not
        // usable, refuse" maps to "encrypt key not usable".
        if (error.rfind(start, 0) == 0) return reason;
    }
    // An unmatched error yields text that no real warning contains, so the expectation fails and
    // shows the error.
    return "no reason for " + error;
}

// One refused command: what labels the case in failure traces; an empty error stands for "parse
// value error:" followed by the whole payload.
struct BadCommand {
    const char* what;
    std::string name;
    std::string payload;
    std::string error;
};

TEST_F(StreamSessionCommands, RefusedPayloadsLogTheirLineAndCreateNothing) {
    const std::string url = DeadUrl();
    std::string huge_name;  // 300 x "aaa": more than a file name holds
    // 100 groups of 4 characters make a 400-character name.
    for (int i = 0; i < 100; ++i) huge_name += "YWFh";
    // Each payload must be refused before any id is bound; the cases with an empty error fail the
    // value checks (wrong type, negative, past 32 bits, no SessionID) and echo the payload.
    const BadCommand cases[] = {
        {"not JSON", "StartPushStreaming", "not json", "parse value error:not json"},
        {"array", "StartPushStreaming", "[1]", "parse value error:[1]"},
        {"no PushUrl", "StartPushStreaming", "{\"StreamType\":0}", "parse value error:{\"StreamType\":0}"},
        {"numeric PushUrl", "StartPushStreaming", "{\"PushUrl\":5,\"StreamType\":0}",
         "parse value error:{\"PushUrl\":5,\"StreamType\":0}"},
        {"text StreamType", "StartPushStreaming", "{\"PushUrl\":\"" + url + "\",\"StreamType\":\"0\"}", ""},
        {"huge StreamType", "StartPushStreaming", "{\"PushUrl\":\"" + url + "\",\"StreamType\":1e300}", ""},
        {"negative StreamType", "StartPushStreaming", PushPayload(url, -1), ""},
        {"text PreTime", "StartPushStreaming", PushPayload(url, 0, "\"PreTime\":\"5\""), ""},
        {"URL without query", "StartPushStreaming", PushPayload("rtmp://127.0.0.1/live/cam", 0), "parse url error"},
        {"huge URL without query", "StartPushStreaming", PushPayload("rtmp://127.0.0.1/" + std::string(1 << 20, 'a'), 0),
         "parse url error"},
        {"URL without protocol", "StartPushStreaming", PushPayload("127.0.0.1/live?token=T/cam", 0), "parse url error"},
        {"EncryptKey not JSON", "StartPushStreaming", PushPayload(url, 0, "\"EncryptKey\":\"key\""),
         "Encrypt key is not usable, refuse"},
        {"EncryptKey a number", "StartPushStreaming", PushPayload(url, 0, "\"EncryptKey\":7"),
         "Encrypt key is not usable, refuse"},
        {"key of 15 bytes", "StartPushStreaming", PushPayload(url, 0, EncryptKeyMember(kKey15, kKey16)),
         "Encrypt key is not usable, refuse"},
        {"IV of 15 bytes", "StartPushStreaming", PushPayload(url, 0, EncryptKeyMember(kKey16, kKey15)),
         "Encrypt key is not usable, refuse"},
        {"key not Base64", "StartPushStreaming", PushPayload(url, 0, EncryptKeyMember(kNotBase64, kKey16)),
         "Encrypt key is not usable, refuse"},
        {"IV missing", "StartPushStreaming",
         PushPayload(url, 0, "\"EncryptKey\":\"{\\\"key\\\":\\\"" + kKey16 + "\\\"}\""),
         "Encrypt key is not usable, refuse"},
        {"vod key of 15 bytes", "StartVod",
         VodPayload(url, "YS5tcDQ=").insert(1, EncryptKeyMember(kKey15, kKey16) + ","),
         "Encrypt key is not usable, refuse"},
        {"file name not Base64", "StartVod", VodPayload(url, "a.mp4"), "Decode file name failed"},
        {"empty file name", "StartVod", VodPayload(url, ""), "Decode file name failed"},
        {"file name of NUL bytes", "StartVod", VodPayload(url, "AAAA"), "Decode file name failed"},
        {"file name too long", "StartVod", VodPayload(url, huge_name), "Decode file name failed"},
        {"no SessionID", "StartVod", "{\"FileName\":\"YS5tcDQ=\",\"PushUrl\":\"" + url + "\"}", ""},
        {"vod bad URL", "StartVod", VodPayload("rtmp://h", "YS5tcDQ="), "parse url error"},
        {"text BeginTime", "StartVodByTime", VodByTimePayload(url, "\"1\"", "2"), ""},
        {"negative BeginTime", "StartVodByTime", VodByTimePayload(url, "-1", "2"), ""},
        {"EndTime past 32 bits", "StartVodByTime", VodByTimePayload(url, "1", "5000000000"), ""},
        {"by time IV not Base64", "StartVodByTime",
         VodByTimePayload(url, "1", "2").insert(1, EncryptKeyMember(kKey16, kNotBase64) + ","),
         "Encrypt key is not usable, refuse"},
    };
    for (const BadCommand& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that Errors and Warnings hold only this case's lines.
        logs_.Clear();
        drop_clock_.PassInterval();  // each case in an interval of its own, so none is held back
        EXPECT_EQ(Command(c.name, c.payload), 0);  // the adapter hands it on; the command fails on the queue
        const std::string error = c.error.empty() ? "parse value error:" + c.payload : c.error;
        EXPECT_EQ(Errors(), std::vector<std::string>{error}) << logs_.Dump();
        // The warning names the command, its id "msg-" plus the command name, and the reason
        // mapped from the error line.
        EXPECT_EQ(Warnings(), std::vector<std::string>{"Dropped service " + c.name + " (id msg-" + c.name +
                                                       "): " + ReasonOf(error)})
            << logs_.Dump();
    }
    // None of the refused commands reached the device.
    EXPECT_TRUE(DeviceCalls().empty());
    // No id was bound by any of them: the next session gets the first one.
    StartNginx();
    // A valid push to nginx after all the refusals.
    EXPECT_EQ(Command("StartPushStreaming", PushPayload(LiveUrl("cam"), 0)), 0);
    EXPECT_EQ(StartedIds(), std::vector<int>{1}) << logs_.Dump();
}

// A burst of refused commands within one pacing interval leaves five error lines and five warnings for each
// reason; when the interval has passed, one line for each reason counts the ones held back, without waiting
// for a further refusal, and a valid command still works.
TEST_F(StreamSessionCommands, AFloodOfRefusedCommandsLeavesABoundedLog) {
    // A push URL with no query is refused with "parse url error".
    const std::string no_query = PushPayload("rtmp://127.0.0.1/live/cam", 0);
    // 2000 messages alternate between the two reasons, 1000 each, with ids f0 to f1999; even ones
    // carry the URL without a query.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(testconfig::CloudMessage(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, "f" + std::to_string(i),
                                           "StartPushStreaming", i % 2 == 0 ? no_query : "not json"),
                  0);
    }
    Settle();
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    // Only the first ten messages, f0 to f9, are logged: five of each reason, alternating as they
    // were sent.
    for (int i = 0; i < 10; ++i) {
        const bool url = i % 2 == 0;
        errors.push_back(url ? "parse url error" : "parse value error:not json");
        warnings.push_back("Dropped service StartPushStreaming (id f" + std::to_string(i) +
                           (url ? "): URL not usable" : "): payload not usable"));
    }
    EXPECT_EQ(Errors(), errors);
    EXPECT_EQ(Warnings(), warnings);
    logs_.Clear();
    drop_clock_.PassInterval();
    // Once the interval has passed, the flush writes the counts without waiting for another
    // refusal.
    MessageService::GetInstance()->FlushDropsEnded();
    // Each reason had 1000 refusals, five of them logged, so 995 are counted.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Not logged: 995 more dropped messages: payload not usable",
                                                    "Not logged: 995 more dropped messages: URL not usable"}));
    logs_.Clear();
    // In the new interval a refusal is logged in full again.
    EXPECT_EQ(Command("StartPushStreaming", "not json"), 0);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Dropped service StartPushStreaming (id msg-StartPushStreaming): "
                                                   "payload not usable"});
    EXPECT_TRUE(DeviceCalls().empty());
    StartNginx();
    EXPECT_EQ(Command("StartPushStreaming", PushPayload(LiveUrl("cam"), 0)), 0);
    // The flood bound no id, so the valid push still gets id 1.
    EXPECT_EQ(StartedIds(), std::vector<int>{1}) << logs_.Dump();
}

TEST_F(StreamSessionCommands, ASecondPushOfARunningStreamIsIgnoredAndPreOneMakesAPreEventPush) {
    StartNginx();
    // StreamType 1 with PreTime 5 starts id 1 as a live stream with pre 5.
    ASSERT_EQ(Command("StartPushStreaming", PushPayload(LiveUrl("one"), 1, "\"PreTime\":5")), 0);
    // The same URL again finds the running relay, and the log line appears exactly once.
    ASSERT_EQ(Command("StartPushStreaming", PushPayload(LiveUrl("one"), 1)), 0);
    EXPECT_EQ(logs_.Count("Relay service is already exist, do nothing"), 1);
    // pre=1 in the URL query makes this a pre-event record on id 2, with the payload's PreTime 5.
    ASSERT_EQ(Command("StartPushStreaming", PushPayload(LiveUrl("pre", "pre=1"), 1, "\"PreTime\":5")), 0);
    // pre=0 and StreamType 0 give a plain live start on id 3.
    ASSERT_EQ(Command("StartPushStreaming", PushPayload(LiveUrl("zero", "pre=0"), 0)), 0);
    EXPECT_EQ(DeviceCalls(), (Calls{StartCall(1, OV_STREAM_CMD_LIVE, "pre 5 file  base 0 offset 0 begin 0 end 0 seek 0"),
                                    StartCall(2, OV_STREAM_CMD_PRE_EVENT_RECORD,
                                              "pre 5 file  base 0 offset 0 begin 0 end 0 seek 0"),
                                    StartCall(3, OV_STREAM_CMD_LIVE)}));
    EXPECT_TRUE(logs_.Has("[Pre relay 2] start service success")) << logs_.Dump();
    // The command's own log line quotes the key, the payload and the id.
    EXPECT_TRUE(logs_.Has("key:StartPushStreaming value:" + PushPayload(LiveUrl("zero", "pre=0"), 0) +
                          " id:msg-StartPushStreaming "));
    // The stop commands change nothing: the sessions still take configurations.
    ASSERT_EQ(Command("StopPushStreaming", "{}"), 0);
    ASSERT_EQ(Command("StopVod", "not even JSON"), 0);
    const ov_video_param_s video{OV_VIDEO_FORMAT_H264, 25, 2000};
    const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_16000, OV_AUDIO_SAMPLE_BITS_16BIT,
                                 OV_AUDIO_CHANNEL_MONO};
    // All three ids are still bound after the stop commands.
    for (int id : {1, 2, 3}) EXPECT_EQ(ov_stream_send_config(id, 500, 0, &video, &audio), 0) << id;
    // The stop commands added no call to the device.
    EXPECT_EQ(DeviceCalls().size(), 3u);
    EXPECT_TRUE(Errors().empty()) << logs_.Dump();
}

class SingleVodSession : public StreamSessionCommands {
protected:
    ov_config_s Config() const override {
        ov_config_s config = StreamSessionTest::Config();
        config.storage_record_source_num = 0;  // clamped to 1
        return config;
    }
};

// With one source, each new playback stops the running one before it starts, so the device sees
// "stop 1" before start 2 and "stop 2" before start 3.
TEST_F(SingleVodSession, ANewPlaybackStopsTheOldestFirst) {
    StartNginx();
    ASSERT_EQ(Command("StartVod", VodPayload(LiveUrl("a", "session=S1"), "YS5tcDQ=")), 0);  // a.mp4
    // seek=30 in the URL query becomes seek 30 in the device's start line.
    ASSERT_EQ(Command("StartVodByTime", VodByTimePayload(LiveUrl("b", "session=S2&seek=30"), "100", "200")), 0);
    ASSERT_EQ(Command("StartVodByTime", VodByTimePayload(LiveUrl("c", "session=S3"), "300", "400")), 0);
    EXPECT_EQ(DeviceCalls(),
              (Calls{StartCall(1, OV_STREAM_CMD_STORAGE_RECORD_BY_FILE,
                               "pre 0 file a.mp4 base 0 offset 0 begin 0 end 0 seek 0"),
                     "stop 1",
                     StartCall(2, OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME,
                               "pre 0 file  base 0 offset 0 begin 100 end 200 seek 30"),
                     "stop 2",
                     StartCall(3, OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME,
                               "pre 0 file  base 0 offset 0 begin 300 end 400 seek 0")}))
        << logs_.Dump();
    // The logged relay URL carries nginx's port and a token that begins with "T-".
    EXPECT_TRUE(logs_.HasSubstring("vod url:rtmp://127.0.0.1:" + std::to_string(nginx_.rtmp_port()) +
                                   "/live?token=T-"));
    EXPECT_TRUE(logs_.HasSubstring("&session=S3/c"));
    // A playback by file gets no completion from a closed file; a live-only call does nothing for it.
    EXPECT_EQ(ov_post_file_close(3, "c.mp4"), 0);
    // The live-only call returns 0 for id 3 and the test expects no error from it.
    EXPECT_EQ(ov_post_pre_complete(3), 0);
    // Id 1 was stopped by the second playback, so its file close fails and logs the one error
    // expected below.
    EXPECT_EQ(ov_post_file_close(1, "a.mp4"), -1);
    // nginx answers a relay that reaches it in time with a publish status the relay does not know; that
    // line depends on timing and says nothing about the sessions.
    std::vector<std::string> errors = Errors();
    // Erase-remove drops the timing-dependent "Nonrecognition cmd" lines before the comparison.
    errors.erase(std::remove_if(errors.begin(), errors.end(),
                                [](const std::string& line) { return line.find("Nonrecognition cmd") != std::string::npos; }),
                 errors.end());
    EXPECT_EQ(errors, std::vector<std::string>{"Service id is not exist, service_id = 1"});
}

class FilePlayback : public StreamSessionCommands {
protected:
    // Record mode by file: a playback by time first asks the device for its recordings instead of
    // starting it.
    ov_config_s Config() const override {
        ov_config_s config = StreamSessionTest::Config();
        config.storage_record_mode = OV_STREAM_CMD_STORAGE_RECORD_BY_FILE;
        return config;
    }
};

TEST_F(FilePlayback, PlaybackByTimeOfRecordingFilesAsksForTheRecordingsAndWaitsForThePlayer) {
    StartNginx();
    ASSERT_EQ(Command("StartVodByTime", VodByTimePayload(LiveUrl("a", "session=S&seek=30"), "100", "200")), 0);
    EXPECT_TRUE(Errors().empty()) << logs_.Dump();
    // The device is started file by file only once the relay server plays; nginx never does.
    EXPECT_EQ(DeviceCalls(), Calls{"query 100 200 -1 type 99 id 100_200 done no"});
    EXPECT_TRUE(logs_.Has("CreateFileIndex serverid=[1] begin=[100] end=[200]")) << logs_.Dump();
    // The end of a file that was never opened moves nothing.
    EXPECT_EQ(ov_post_file_close(1, "a.mp4"), 0);
    EXPECT_TRUE(logs_.Has("CloseFile ignored, [a.mp4] is not the open file")) << logs_.Dump();
    // Without nginx the relay ends, and the session stops the device for id 1.
    nginx_.Stop();
    // The stop comes asynchronously, so the check polls and settles the queue on each try.
    ASSERT_TRUE(Eventually([] {
        Settle();
        return DeviceCalls().size() == 2;
    })) << logs_.Dump();
    EXPECT_EQ(DeviceCalls().back(), "stop 1");
}

// Playbacks of one range share the device's answer while one of them lives; an ended one lets go of it.
TEST_F(FilePlayback, PlaybacksOfARangeShareOneQueryWhileOneLives) {
    StartNginx();
    const std::string range = VodByTimePayload(LiveUrl("a", "session=S1"), "100", "200");
    ASSERT_EQ(Command("StartVodByTime", range), 0);
    ASSERT_EQ(Command("StartVodByTime", VodByTimePayload(LiveUrl("b", "session=S2"), "100", "200")), 0);
    const std::string query = "query 100 200 -1 type 99 id 100_200 done no";
    // The second playback of the same range asks the device no second query.
    EXPECT_EQ(DeviceCalls(), Calls{query}) << logs_.Dump();
    // Both end with their relay (nginx stops); the next playback of the range asks again.
    nginx_.Stop();
    ASSERT_TRUE(Eventually([] {
        Settle();
        // Three calls in all: the shared query and one stop for each playback.
        return DeviceCalls().size() == 3;
    })) << logs_.Dump();
    // A dead URL is enough here, because only the device's query is checked.
    ASSERT_EQ(Command("StartVodByTime", VodByTimePayload(DeadUrl("session=S3"), "100", "200")), 0);
    // GE rather than EQ, since the failing relay may add a stop after the query; index 3 is the
    // fourth call.
    ASSERT_GE(DeviceCalls().size(), 4u);
    EXPECT_EQ(DeviceCalls()[3], query);
}

TEST_F(StreamSessionCommands, AnEndedRelayStopsTheDeviceAndReleasesTheId) {
    // The relay to an unused port fails to connect, which ends the session.
    ASSERT_EQ(Command("StartPushStreaming", PushPayload(DeadUrl(), 0)), 0);
    ASSERT_TRUE(Eventually([] {
        Settle();
        return DeviceCalls().size() == 2;
    })) << logs_.Dump();
    EXPECT_EQ(DeviceCalls(), (Calls{StartCall(1, OV_STREAM_CMD_LIVE), "stop 1"}));
    // The device may hear of the stop before the event queue has unbound the id.
    Settle();
    logs_.Clear();
    unsigned char frame[8] = {0, 0, 0, 1, 0x65, 1, 2, 3};
    // The ended session's id is unbound, so a frame for it fails with -1 and logs the error.
    EXPECT_EQ(ov_stream_send_video(1, OV_VIDEO_FORMAT_H264, frame, sizeof frame, 1, 0), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Service id is not exist, service_id = 1"});
    // A second report for the same session is harmless.
    StreamSession::GetInstance()->relayServiceOnStatus(1);
    Settle();
    EXPECT_TRUE(logs_.Has("Service id is already process, do nothing")) << logs_.Dump();
}

TEST_F(StreamSessionCommands, APushRefusedForLackOfWorkersSaysSoAndKeepsNothing) {
    // Nine of the ten common workers stay busy; a relay needs two.
    std::promise<void> release;
    // Each job gets a pointer to the same shared future and blocks on it until release is set.
    std::shared_future<void> released = release.get_future().share();
    ThreadPool* pool = ThreadPool::GetInstance();
    for (int i = 0; i < 9; ++i) {
        // The captureless lambda converts to the pool's plain function type; arg is the address of
        // released.
        ASSERT_TRUE(pool->AddJob([](void* arg) { static_cast<std::shared_future<void>*>(arg)->wait(); }, &released));
    }
    // One idle worker is left, one fewer than a relay needs.
    ASSERT_TRUE(Eventually([&] { return pool->GetThreadRemain() == 1; }));
    // The command still returns 0: the refusal happens on the queue, not in the adapter.
    EXPECT_EQ(Command("StartPushStreaming", PushPayload(DeadUrl(), 0)), 0);
    // Released before the checks, so the blocked jobs end and the pool is whole again for later
    // tests.
    release.set_value();
    ASSERT_TRUE(Eventually([&] { return pool->GetThreadRemain() == 10; }));  // the jobs let go of the future
    EXPECT_TRUE(logs_.Has("[Live relay 1] no idle thread available")) << logs_.Dump();
    EXPECT_TRUE(logs_.Has("Start new service failed"));
    EXPECT_TRUE(DeviceCalls().empty());
    logs_.Clear();
    // The refused push kept no id.
    EXPECT_EQ(ov_post_pre_complete(1), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Service id is not exist, service_id = 1"});
}

TEST_F(StreamSessionCommands, PeerToPeerViewersShareTheLiveStreamOfIndexZero) {
    StreamSession* session = StreamSession::GetInstance();
    // With no viewers yet, a report that they have gone only logs "Rtc is not available".
    session->OnStatus(false);
    Settle();
    EXPECT_TRUE(logs_.Has("Rtc is not available"));
    session->OnStatus(true);
    // A second report of viewers gives the device a "cmd 1 6" line instead of a second start.
    session->OnStatus(true);
    Settle();
    EXPECT_EQ(DeviceCalls(), (Calls{StartCall(1, OV_STREAM_CMD_LIVE), "cmd 1 6 seek 0 speed 0 key_only 0"}));
    // The frames go to the peer-to-peer module, which needs the stream's configuration first.
    unsigned char frame[4] = {0, 0, 0, 1};
    logs_.Clear();
    // Audio sent before any configuration still returns 0 but logs an error.
    EXPECT_EQ(ov_stream_send_audio(1, OV_AUDIO_FORMAT_AAC, frame, sizeof frame, 0), 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Send config before add data"});

    // A push of index 0 joins the viewers' session with a key-frame request instead of a second start.
    StartNginx();
    ASSERT_EQ(Command("StartPushStreaming", PushPayload(LiveUrl("p2p"), 0)), 0);
    // The push of index 0 reuses id 1: the device gets another "cmd 1 6" line, not a new start.
    EXPECT_EQ(DeviceCalls().size(), 3u);
    EXPECT_EQ(DeviceCalls().back(), "cmd 1 6 seek 0 speed 0 key_only 0");
    EXPECT_TRUE(logs_.Has("[Live relay 1] start service success")) << logs_.Dump();
    // The viewers leave: the relay keeps the device streaming.
    session->OnStatus(false);
    Settle();
    // The viewers leaving adds no stop, because the relay still uses the stream.
    EXPECT_EQ(DeviceCalls().size(), 3u);
    const ov_video_param_s video{OV_VIDEO_FORMAT_H264, 25, 2000};
    const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_16000, OV_AUDIO_SAMPLE_BITS_16BIT,
                                 OV_AUDIO_CHANNEL_MONO};
    // Id 1 is still bound and takes a configuration.
    EXPECT_EQ(ov_stream_send_config(1, 500, 0, &video, &audio), 0);
}

TEST_F(StreamSessionCommands, PeerToPeerStartReachesTheModuleAndBadRequestsAreRefused) {
    const std::string good = "{\"SignalUrl\":\"wss://h/s?token=tk&session=ss\",\"StunUrl\":\"127.0.0.1:3478?key=k\"}";
    EXPECT_EQ(Command("StartP2PStreaming", good), 0);
    // The log shows the token and session from the signal URL and the ip, port and key from the
    // STUN URL.
    EXPECT_TRUE(logs_.Has("Connect, token=tk, session=ss ip=127.0.0.1 port:3478 key:k ")) << logs_.Dump();
    EXPECT_TRUE(Errors().empty()) << logs_.Dump();
    const struct {
        std::string payload;
        std::string error;
        std::string reason;
    } cases[] = {
        {"{\"SignalUrl\":\"x\"}", "Parse value failed", "payload not usable"},
        {"{\"SignalUrl\":\"x\",\"StunUrl\":\"no-port\"}", "Parse url failed", "URL not usable"},
    };
    for (const auto& c : cases) {
        logs_.Clear();
        EXPECT_EQ(Command("StartP2PStreaming", c.payload), 0);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << c.payload;
        EXPECT_EQ(Warnings(),
                  std::vector<std::string>{"Dropped service StartP2PStreaming (id msg-StartP2PStreaming): " + c.reason});
    }
    // No StartP2PStreaming request, good or bad, called the device.
    EXPECT_TRUE(DeviceCalls().empty());
}

TEST_F(StreamSessionCommands, AMaskMessageReachesTheDevice) {
    const std::string topic = "/vision/biz/dev/SendMessageToDev/invoke";
    // A type other than "mask" is ignored without an error or a device call.
    EXPECT_EQ(ChannelMessage(topic, "{\"params\":{\"type\":\"other\"}}"), 0);
    EXPECT_EQ(ChannelMessage(topic, "{\"params\":{\"type\":\"mask\"}}"), 0);
    // A numeric type fails the value check and is warned about by topic, not by id.
    EXPECT_EQ(ChannelMessage(topic, "{\"params\":{\"type\":1}}"), 0);
    Settle();
    // Only the "mask" message reached the device.
    EXPECT_EQ(DeviceCalls(), Calls{"cloud event 0 reserved null"});
    EXPECT_EQ(Errors(), std::vector<std::string>{"parse value error:{\"params\":{\"type\":1}}"});
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Dropped message on " + topic + ": payload not usable"});
}

}  // namespace
}  // namespace sessiontest
