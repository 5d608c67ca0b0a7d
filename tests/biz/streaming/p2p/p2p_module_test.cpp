// The P2P module between a facade double, a recording stream-session handler and the message service:
// viewers come, connect, ask for the stream, time out and leave, on an injected monotonic clock.
#include "biz/streaming/p2p/rtcMdl.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "biz/user_interface/message_service.h"
#include "cloud_upstream.h"
#include "eventually.h"
#include "fake_peer_conn.h"
#include "log_capture.h"
#include "recording_publisher.h"
#include "thread_usage.h"
#include "utils/logger.h"

namespace {

using messagingtest::DrainNetworkQueue;
using messagingtest::RecordingPublisher;
using p2ptest::FakePeerConn;
using testsupport::Eventually;

// Sent keeps only messages on this topic. It holds the same two parts as the uuid "a1B2_cam01"
// that SetUp passes to StartService. Monitor reports go elsewhere and are read by Reports, which
// checks every topic.
const char kUpstream[] = "/sys/a1B2/cam01/vision/p2p/dev/data/upstream";

// One upstream message's params.
struct Upstream {
    // Sent fills type and session from the messageType and sessionId of the message's params.
    std::string type;
    std::string session;
    std::string p2p_type;  // "-" when absent
    // All three fields are compared, so an expected "-" fails when the module did send a p2pType.
    bool operator==(const Upstream& other) const {
        return type == other.type && session == other.session && p2p_type == other.p2p_type;
    }
};

// Lets gtest print a mismatched message as type/session/p2p_type, for example
// "p2pStop/slow/Direct".
std::ostream& operator<<(std::ostream& out, const Upstream& m) {
    return out << m.type << "/" << m.session << "/" << m.p2p_type;
}

// A missing or non-string member gives "-", so a message without p2pType still yields a full
// Upstream.
std::string Member(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? item->valuestring : "-";
}

// Stands in for the stream-session handler. It keeps every availability report in the order
// OnStatus received them. The mutex is needed because drops found by the module's service thread
// also end in a report, while the test thread reads.
class RecordingHandler : public CRTCHandler {
public:
    int OnStatus(bool available) override {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(available);
        return 0;
    }
    // Returns a copy, so callers can index it without holding the lock.
    std::vector<bool> Reports() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<bool> reports_;
};

// Each test gets a new module singleton on a FakePeerConn, with a clock the test moves by writing
// now_.
class P2pModuleTest : public testing::Test {
protected:
    void SetUp() override {
        // The raw pointer is kept before ownership passes to the module, so tests can inspect what
        // the module told the facade.
        port_ = new FakePeerConn();
        // The clock lambda reads now_ at every call, so writing now_ is all a test needs to do to
        // move the module's time.
        mdl_ = CRTCMdl::Instance(std::unique_ptr<PeerConnPort>(port_), [this] { return now_.load(); });
        ASSERT_NO_FATAL_FAILURE(messagingtest::StartUpstream(publisher_));
        // The snapshot is taken before StartService, so ThreadsStartedSince later finds only
        // threads started by the service.
        threads_before_start_ = testsupport::ThreadIds();
        char uuid[] = "a1B2_cam01";
        ASSERT_EQ(mdl_->StartService(uuid, 1, &handler_), 0);
        // Taken after StartService because the double only has the callbacks once the service has
        // started it; tests call these to act as the facade.
        callbacks_ = port_->Callbacks();
    }
    void TearDown() override {
        // The module is destroyed before the upstream stops.
        CRTCMdl::Uninstance();
        messagingtest::StopUpstream();
    }

    std::vector<Upstream> Sent() {
        // Messages the module has queued reach the publisher only once the network queue is
        // drained. Without this, recent sends would be missed.
        DrainNetworkQueue();
        std::vector<Upstream> sent;
        for (const auto& message : publisher_->Sent()) {
            if (message.topic != kUpstream) continue;
            // The deleter frees the parsed tree even when an expectation below fails.
            std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(message.payload.c_str()), cJSON_Delete);
            // Every upstream message must carry the version "1.0" envelope.
            EXPECT_EQ(Member(json.get(), "version"), "1.0");
            const cJSON* params = cJSON_GetObjectItemCaseSensitive(json.get(), "params");
            sent.push_back({Member(params, "messageType"), Member(params, "sessionId"), Member(params, "p2pType")});
        }
        return sent;
    }
    // Counts everything sent since SetUp, so it includes messages caused by WaitForPass markers.
    int Count(const std::string& type) {
        int count = 0;
        for (const auto& m : Sent()) count += m.type == type ? 1 : 0;
        return count;
    }
    // True once the module has asked the facade double to close this connection id.
    bool Closed(int id) {
        for (int closed : port_->Closed()) {
            if (closed == id) return true;
        }
        return false;
    }
    // Monitor error reports from module "P2P", as (code, message, data).
    std::vector<std::vector<std::string>> Reports() {
        DrainNetworkQueue();
        std::vector<std::vector<std::string>> reports;
        for (const auto& message : publisher_->Sent()) {
            std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(message.payload.c_str()), cJSON_Delete);
            const cJSON* params = cJSON_GetObjectItemCaseSensitive(json.get(), "params");
            if (Member(json.get(), "method") != "error" || Member(params, "module") != "P2P") continue;
            const cJSON* code = cJSON_GetObjectItemCaseSensitive(params, "code");
            // A report without a code is recorded as "0".
            reports.push_back({std::to_string(code != nullptr ? code->valueint : 0), Member(params, "message"),
                               Member(params, "data")});
        }
        return reports;
    }

    // The callbacks take a char*, so a writable copy of the session is passed.
    void Offer(int id, const std::string& session) {
        std::string text = session;
        callbacks_.OnConnect(id, 0, &text[0]);
    }
    void Connected(int id, const std::string& session) {
        std::string text = session;
        callbacks_.OnSuccessConnect(id, 0, &text[0]);
    }
    // The length is passed explicitly, so the module is not handed a NUL-terminated string it
    // could rely on.
    void Text(int id, const std::string& text) {
        std::string copy = text;
        callbacks_.OnDataRecv(id, 0, &copy[0], static_cast<int>(copy.size()));
    }
    void Message(int id, const std::string& type, const std::string& session) {
        // No escaping is done, so type and session must not contain quotes or backslashes.
        Text(id, "{\"params\":{\"messageType\":\"" + type + "\",\"sessionId\":\"" + session + "\"}}");
    }
    // A viewer that has connected and asks for the stream.
    void Streaming(int id, const std::string& session) {
        // The order matters: a startStreaming sent before the connection succeeds yields no
        // report.
        Offer(id, session);
        Connected(id, session);
        Message(id, "startStreaming", session);
    }
    // Returns once the service thread has run a pass at the current time: a marker viewer whose
    // connection timed out is dropped by the next pass.
    void WaitForPass(int marker_id) {
        // Each call needs a new marker id, because a closed id stays in Closed and would satisfy
        // the wait at once.
        Offer(marker_id, "marker");
        char empty[] = "";
        callbacks_.OnMessage(marker_id, 0, EVENT_TIME_OUT, empty);
        ASSERT_TRUE(Eventually([&] { return Closed(marker_id); }));
    }
    // The video settings are fixed. Their 20 comes back as the rate of sent frames.
    void Configure(unsigned bitrate_kbps, const ov_audio_param_s& audio) {
        const ov_video_param_s video = {OV_VIDEO_FORMAT_H264, 20, 2000};
        mdl_->SetConnectionProperty(bitrate_kbps, video, audio);
    }

    // The threads started since SetUp's start of the service.
    std::vector<std::string> ThreadsStartedSince() const {
        // Any thread id not in SetUp's snapshot counts as started, including threads that have not
        // exited yet.
        std::vector<std::string> started;
        for (const std::string& tid : testsupport::ThreadIds()) {
            if (std::find(threads_before_start_.begin(), threads_before_start_.end(), tid) ==
                threads_before_start_.end()) {
                started.push_back(tid);
            }
        }
        return started;
    }

    // Atomic because the service thread reads it through the clock lambda while the test writes
    // it.
    std::atomic<int64_t> now_{100000000};  // ms
    std::vector<std::string> threads_before_start_;
    FakePeerConn* port_ = nullptr;  // owned by the module
    // Set by Instance in SetUp and invalid after Uninstance, whether in TearDown or in a test.
    CRTCMdl* mdl_ = nullptr;
    RecordingHandler handler_;
    // All null until SetUp copies the callbacks the module gave the facade.
    _peerConn_callback callbacks_ = {};
    std::shared_ptr<RecordingPublisher> publisher_ = std::make_shared<RecordingPublisher>();
    testsupport::LogCapture logs_;
};

TEST_F(P2pModuleTest, StartsTheFacadeForFourViewersAndRefusesASecondStart) {
    // The module asks the facade for a 4096000 cap and four connections, and registers no bitrate
    // callback.
    EXPECT_EQ(port_->Uuid(), "a1B2_cam01");
    EXPECT_EQ(port_->MaxBitRate(), 4096000);
    EXPECT_EQ(port_->MaxCount(), 4);
    EXPECT_EQ(callbacks_.OnBitrateUpdated, nullptr);
    char uuid[] = "again";
    // A second StartService fails with -1 and logs an error. StopService then makes one Exit call.
    EXPECT_EQ(mdl_->StartService(uuid, 1, &handler_), -1);
    EXPECT_TRUE(logs_.Has("Service is already exist"));
    EXPECT_EQ(mdl_->StopService(), 0);
    EXPECT_EQ(port_->Exits().size(), 1u);
}

TEST_F(P2pModuleTest, ConnectionRequestGivesTheFacadeItsStunServerAndSession) {
    CRTCRequestProperty request;
    request.session = "sess-1";
    request.stun_ip = "127.0.0.1";
    request.stun_port = 3478;
    request.stun_key = "key-1";
    // The request's STUN address, port, key and session arrive unchanged in one PeerConnConfig.
    mdl_->StartNewConnection(request);
    ASSERT_EQ(port_->Configs().size(), 1u);
    const _PeerConnConfig config = port_->Configs()[0];
    EXPECT_STREQ(config.stun_server, "127.0.0.1");
    EXPECT_EQ(config.stun_port, 3478);
    EXPECT_STREQ(config.stun_key, "key-1");
    EXPECT_STREQ(config.session, "sess-1");
}

TEST_F(P2pModuleTest, DownstreamSignallingGoesWholeToTheFacade) {
    const std::string payload = "{\"version\":\"1.0\",\"params\":{\"messageType\":\"offerSdp\"}}";
    // The downstream payload is forwarded as one unparsed string, envelope included.
    MessageService::GetInstance()->TesseraAdapterOrvia(0, "/vision/p2p/dev/data/downstream", payload);
    EXPECT_EQ(port_->Signals(), std::vector<std::string>{payload});
}

TEST_F(P2pModuleTest, FacadeSignallingIsPublishedInTheEnvelopeOnlyWhenItIsJson) {
    std::string answer = "{\"messageType\":\"answerSdp\",\"sessionId\":\"v1\"}";
    std::string broken = "{\"messageType\":";
    char uuid[] = "v1";
    callbacks_.OnSignalData(0, uuid, &answer[0], static_cast<int>(answer.size()));
    callbacks_.OnSignalData(0, uuid, &broken[0], static_cast<int>(broken.size()));
    // The broken text is dropped. The answer is wrapped and has no p2pType, so it shows "-".
    EXPECT_EQ(Sent(), (std::vector<Upstream>{{"answerSdp", "v1", "-"}}));
}

// One beat per connected viewer's session every 30 s; the latest request's session, which never
// connected, is not named.
TEST_F(P2pModuleTest, HeartBeatEvery30sNamesEachConnectedViewer) {
    CRTCRequestProperty request;
    request.session = "latest";
    mdl_->StartNewConnection(request);
    Offer(1, "viewer");
    Connected(1, "viewer");
    Offer(2, "other");
    Connected(2, "other");
    // Each case's time is an offset from this start. Cases are cumulative: 30 s gives one beat per
    // connected viewer (2), and 60 s gives 4 in all.
    const int64_t start = now_;
    const struct {
        int64_t at_s;
        int beats;
    } cases[] = {{0, 0}, {29, 0}, {30, 2}, {59, 2}, {60, 4}};
    int marker = 100;
    for (const auto& c : cases) {
        now_ = start + c.at_s * 1000;
        // Counting before a pass at the new time has run could see a stale total.
        ASSERT_NO_FATAL_FAILURE(WaitForPass(marker++));
        EXPECT_EQ(Count("heartBeat"), c.beats) << "at +" << c.at_s << " s";
    }
    std::vector<Upstream> beats;
    for (const auto& m : Sent()) {
        if (m.type == "heartBeat") beats.push_back(m);
    }
    const Upstream viewer{"heartBeat", "viewer", "-"}, other{"heartBeat", "other", "-"};
    // Each beat names the viewers in connection order, and "latest" never appears.
    EXPECT_EQ(beats, (std::vector<Upstream>{viewer, other, viewer, other}));
}

TEST_F(P2pModuleTest, NoHeartBeatWithoutViewers) {
    CRTCRequestProperty request;
    request.session = "latest";
    mdl_->StartNewConnection(request);
    for (int i = 0; i < 4; ++i) {
        // 31 s per step is more than the 30 s interval, so every step would be due if viewers
        // existed.
        now_ += 31000;
        // A bounded look: a beat sent without viewers shows within several passes.
        Eventually([&] { return Count("heartBeat") > 0; }, 20);
    }
    EXPECT_EQ(Count("heartBeat"), 0);
}

// Without viewers nothing is due, so the service thread sleeps; the first viewer wakes it, or its time-out
// would never be noticed.
TEST_F(P2pModuleTest, WithoutViewersTheServiceThreadSleepsUntilOneComes) {
    const std::vector<std::string> started = ThreadsStartedSince();  // the facade double starts none
    // The service starts exactly one thread, which is the one measured.
    ASSERT_EQ(started.size(), 1u);
    const std::string& service_thread = started.front();
    // Once the marker is dropped, no viewers remain and nothing is due.
    ASSERT_NO_FATAL_FAILURE(WaitForPass(100));  // a viewer came and went
    const uint64_t before = testsupport::UsageOfThread(service_thread).wakeups;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t wakeups = testsupport::UsageOfThread(service_thread).wakeups - before;
    // Fewer than three wakeups in one second.
    EXPECT_LT(wakeups, 3u) << "a 50 ms tick would wake 20 times";

    Offer(1, "late");
    // 5000 ms is the connect limit; the next test shows 4999 keeps a viewer and 5000 drops it.
    now_ += 5000;
    EXPECT_TRUE(Eventually([&] { return Closed(1); })) << "the viewer's time-out went unnoticed";
}

TEST_F(P2pModuleTest, ViewerNotConnectedWithin5sIsDroppedWithP2pStop) {
    Offer(1, "slow");
    // 4999 ms after the offer is just inside the limit, and WaitForPass shows a pass ran at that
    // time.
    now_ += 4999;
    ASSERT_NO_FATAL_FAILURE(WaitForPass(100));
    EXPECT_FALSE(Closed(1)) << "just under 5 s after the offer the viewer stays";
    // Reaching exactly 5000 ms must drop the viewer.
    now_ += 1;
    ASSERT_TRUE(Eventually([&] { return Closed(1); }));
    EXPECT_EQ(Count("p2pStop"), 2);  // the marker's and the viewer's
    const std::vector<Upstream> sent = Sent();
    // The stop is sent for the viewer's session with p2pType "Direct".
    EXPECT_EQ(sent.back(), (Upstream{"p2pStop", "slow", "Direct"}));
    EXPECT_TRUE(logs_.HasSubstring("heartbeat or connect time out, erase it, connId=1"));
    // Only the marker timed out: one connection time-out report.
    EXPECT_EQ(Reports().size(), 1u);
    ASSERT_FALSE(handler_.Reports().empty());
    // The drop ends with an unavailable status.
    EXPECT_FALSE(handler_.Reports().back());
}

TEST_F(P2pModuleTest, TimedOutAndRefusedViewersAreReportedToTheMonitor) {
    Streaming(1, "lost");
    char empty[] = "";
    // A time-out event for a streaming viewer becomes report 1600 and a p2pStop for its session.
    callbacks_.OnMessage(1, 0, EVENT_TIME_OUT, empty);
    ASSERT_TRUE(Eventually([&] { return Closed(1); }));
    char refused[] = "out of limit, session=fifth";
    // Id 9 was never offered. The limit event's text becomes the report message as is, under code
    // 1601.
    callbacks_.OnMessage(9, 0, EVENT_LIMIT, refused);
    const std::vector<std::vector<std::string>> expected = {
        {"1600", "heartbeat time out, session=lost", "heartbeat time out"},
        {"1601", "out of limit, session=fifth", "there are more than 4 p2p connection, limit it"},
    };
    EXPECT_EQ(Reports(), expected);
    EXPECT_EQ(Sent().back(), (Upstream{"p2pStop", "lost", "Direct"}));
    // One true while "lost" streamed and one false when it was dropped; the refusal adds none.
    EXPECT_EQ(handler_.Reports(), (std::vector<bool>{true, false}));
}

TEST_F(P2pModuleTest, ConnectedViewerIsToldItsConnectionType) {
    const struct {
        int type;
        const char* text;
    } cases[] = {{0, "Direct"}, {1, "NAT"}, {2, "Direct"}, {3, "IPV6"}, {-1, "Direct"}};
    int id = 1;
    for (const auto& c : cases) {
        // Set before Connected, since the type is read when the success callback arrives.
        port_->connect_type = c.type;
        const std::string session = "s" + std::to_string(id);
        Offer(id, session);
        Connected(id, session);
        EXPECT_EQ(Sent().back(), (Upstream{"p2pConnected", session, c.text}));
        ++id;
    }
}

TEST_F(P2pModuleTest, StreamIsAvailableOnceAViewerIsBothConnectedAndAsking) {
    Offer(1, "early");
    Message(1, "startStreaming", "early");
    // The ask came before the connection, so no status yet.
    EXPECT_TRUE(handler_.Reports().empty()) << "not connected yet";
    Connected(1, "early");
    // The status is reported once the connection completes; the earlier ask is not lost.
    EXPECT_EQ(handler_.Reports(), std::vector<bool>{true});
    Message(1, "startStreaming", "early");
    EXPECT_EQ(handler_.Reports(), std::vector<bool>{true}) << "a repeated ask changes nothing";
}

TEST_F(P2pModuleTest, StreamStaysAvailableUntilTheLastViewerStops) {
    Streaming(1, "a");
    Streaming(2, "b");
    Message(1, "stopStreaming", "a");
    // Viewer b still asks, so the latest status stays true.
    EXPECT_EQ(handler_.Reports().back(), true);
    Message(2, "stopStreaming", "b");
    EXPECT_EQ(handler_.Reports().back(), false);
}

TEST_F(P2pModuleTest, ViewerMessagesAreAnsweredAndStopP2pDropsTheViewer) {
    Streaming(1, "v");
    Message(1, "StartP2PStreaming", "v");
    Message(1, "stopP2p", "v");
    const std::vector<Upstream> sent = Sent();
    ASSERT_GE(sent.size(), 2u);
    // A viewer's StartP2PStreaming is answered with p2pStarted, and stopP2p with p2pStopped.
    EXPECT_EQ(sent[sent.size() - 2], (Upstream{"p2pStarted", "v", "Direct"}));
    EXPECT_EQ(sent.back(), (Upstream{"p2pStopped", "v", "Direct"}));
    EXPECT_TRUE(Closed(1));
    EXPECT_EQ(handler_.Reports().back(), false);
}

TEST_F(P2pModuleTest, PlaybackAndMalformedTextsChangeNothing) {
    Streaming(1, "v");
    const size_t sent = Sent().size();
    const size_t reports = handler_.Reports().size();
    // The texts are boundary seek values, playback commands, an unknown realplay, JSON missing a
    // sessionId or the params wrapper, non-JSON and format specifiers. None may send, report or
    // close.
    for (const char* text : {"playback:seek:-2147483648", "playback:seek:99999999999", "playback:pause",
                             "playback:resume", "realplay:other", "{\"params\":{\"messageType\":\"stopP2p\"}}",
                             "{\"messageType\":\"stopP2p\",\"sessionId\":\"v\"}", "{not json", "%s%n"}) {
        Text(1, text);
    }
    EXPECT_EQ(Sent().size(), sent);
    EXPECT_EQ(handler_.Reports().size(), reports);
    EXPECT_FALSE(Closed(1));
}

TEST_F(P2pModuleTest, ForceIFrameReReportsTheStatusAtMostOncePerSecond) {
    Streaming(1, "v");
    // now_ does not move, so all five asks fall in the same second and only the first adds a
    // report.
    for (int i = 0; i < 5; ++i) Text(1, "realplay:forceIFrame");
    EXPECT_EQ(handler_.Reports(), (std::vector<bool>{true, true}));
}

TEST_F(P2pModuleTest, FramesReachConnectedViewersWithTheConfiguredAudioAndStore) {
    const ov_audio_param_s audio = {OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_16000, OV_AUDIO_SAMPLE_BITS_16BIT,
                                    OV_AUDIO_CHANNEL_STEREO};
    // 500 kbps is below the clamp, which is why the store capacity is 250000.
    Configure(500, audio);
    Streaming(1, "connected");
    Offer(2, "waiting");
    unsigned char data[] = {1, 2, 3, 4};
    PeerConnEncodedFrame frame = {};
    frame.frameType = FrameType_Audio;
    frame.encType = ENCODE_PCM;
    frame.bit_per_sample = 8;
    frame.samples_per_sec = 44100;
    frame.audio_channel = 2;
    frame.buffer = data;
    frame.dataLen = sizeof data;
    // Only viewer 1 is connected and streaming. The "waiting" offer gets no frame.
    EXPECT_EQ(mdl_->SendFrame(128, 0, &frame), 0);
    EXPECT_EQ(mdl_->SendFrame(0, 1, &frame), 0);  // no viewer plays stream 1
    const std::vector<p2ptest::SentFrame> frames = port_->Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].conn_id, 1);
    EXPECT_EQ(frames[0].channel, 128);
    // The frame's own PCM format is replaced by the configured AAC settings.
    EXPECT_EQ(frames[0].frame.encType, ENCODE_AAC);
    EXPECT_EQ(frames[0].frame.bit_per_sample, 16);
    EXPECT_EQ(frames[0].frame.audio_channel, 1);
    EXPECT_EQ(frames[0].frame.samples_per_sec, 16000);
    // The rate comes from the configured video, not from the audio frame.
    EXPECT_EQ(frames[0].frame.rate, 20);
    ASSERT_EQ(port_->Stores().size(), 1u);
    EXPECT_EQ(port_->Stores()[0].capacity, 250000);
}

TEST_F(P2pModuleTest, StoreCapacityIsTwoSecondsOfTheClampedBitRate) {
    const struct {
        unsigned kbps;
        int capacity;
    } cases[] = {{0, 250000}, {500, 250000}, {1000, 250000}, {4000, 1000000}, {8000, 2000000}, {10000, 2000000}};
    for (const auto& c : cases) EXPECT_EQ(StoreCapacity(c.kbps), c.capacity) << c.kbps << " kbps";
}

TEST_F(P2pModuleTest, VideoFramesKeepTheirCodecAndAreStoredOncePerViewer) {
    Configure(10000, ov_audio_param_s{});
    Streaming(1, "v");
    unsigned char data[] = {0, 0, 0, 1, 0x65};
    for (bool key : {true, false}) {
        // The fields are: video, codec, key frame, data, size and capture time. The 40 reappears
        // as capTimeMs.
        mdl_->SendFrame(P2pFrame{true, OV_VIDEO_FORMAT_H265, key, data, sizeof data, 40});
    }
    const std::vector<p2ptest::SentFrame> frames = port_->Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frame.encType, ENCODE_H265);
    EXPECT_EQ(frames[0].frame.videoType, VIDEO_I_FRAME_1);
    EXPECT_EQ(frames[1].frame.videoType, VIDEO_P_FRAME_1);
    EXPECT_EQ(frames[0].frame.dataLen, 5);
    EXPECT_EQ(frames[0].frame.capTimeMs, 40);
    // Two frames to one viewer create only one store.
    ASSERT_EQ(port_->Stores().size(), 1u);
    EXPECT_EQ(port_->Stores()[0].capacity, 2000000);
}

TEST_F(P2pModuleTest, FramesAreDroppedAfterTheLastViewerUntilConfiguredAgain) {
    unsigned char data[] = {1};
    const P2pFrame audio{false, OV_VIDEO_FORMAT_H264, false, data, 1, 0};
    Streaming(1, "first");
    // Before any Configure, frames are dropped with a logged error.
    mdl_->SendFrame(audio);
    EXPECT_TRUE(port_->Frames().empty());
    EXPECT_TRUE(logs_.Has("Send config before add data"));
    Configure(1000, ov_audio_param_s{});
    mdl_->SendFrame(audio);
    EXPECT_EQ(port_->Frames().size(), 1u);
    // After the last viewer leaves, the configuration is forgotten, so the next viewer's frames
    // are dropped until Configure runs again.
    Message(1, "stopP2p", "first");
    Streaming(2, "second");
    mdl_->SendFrame(audio);
    EXPECT_EQ(port_->Frames().size(), 1u);
    Configure(1000, ov_audio_param_s{});
    mdl_->SendFrame(audio);
    ASSERT_EQ(port_->Frames().size(), 2u);
    EXPECT_EQ(port_->Frames()[1].conn_id, 2);
}

TEST_F(P2pModuleTest, FramesWithoutAConfigurationLeaveOneLinePerSecond) {
    unsigned char data[] = {1};
    Streaming(1, "v");
    // The clock does not move, so all fifty frames fall in one second.
    for (int i = 0; i < 50; ++i) mdl_->SendFrame(P2pFrame{false, OV_VIDEO_FORMAT_H264, false, data, 1, 0});
    EXPECT_TRUE(port_->Frames().empty());
    int lines = 0;
    for (const std::string& message : logs_.Messages(LEVEL_ERROR)) {
        // rfind at position 0 checks whether the message starts with the text.
        lines += message.rfind("Send config before add data", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(lines, 1);
}

// A session that offers again gets a new connection; frames go to it as soon as it connects, whatever the
// facade has done with the old one yet, and the old one's going is a status change.
TEST_F(P2pModuleTest, SessionOfferingAgainIsServedOnItsNewConnection) {
    Configure(1000, ov_audio_param_s{});
    Streaming(1, "same");
    Offer(2, "same");
    Connected(2, "same");
    unsigned char data[] = {1};
    mdl_->SendFrame(P2pFrame{false, OV_VIDEO_FORMAT_H264, false, data, 1, 0});
    std::vector<int> served;
    for (const p2ptest::SentFrame& frame : port_->Frames()) served.push_back(frame.conn_id);
    // Connection 1 still gets frames alongside connection 2 until the facade removes it.
    EXPECT_EQ(served, (std::vector<int>{1, 2}));
    callbacks_.OnDisconnect(1, 0);
    // Connection 2 never asked for the stream, so losing 1 leaves nobody streaming.
    EXPECT_EQ(handler_.Reports().back(), false) << "the one that streamed is gone";
}

TEST_F(P2pModuleTest, LogLevelsMapBothWaysAndStackTextsAreData) {
    const struct {
        ov_log_level_e sdk;
        RTC_LOG_LEVEL rtc;
    } cases[] = {{OV_LOG_ERROR, RTC_LS_ERROR},   {OV_LOG_WARN, RTC_LS_WARNING}, {OV_LOG_INFO, RTC_LS_INFO},
                 {OV_LOG_DEBUG, RTC_LS_INFO},    {OV_LOG_VERBOSE, RTC_LS_SENSITIVE}};
    for (const auto& c : cases) {
        mdl_->SetLogLevel(c.sdk);
        EXPECT_EQ(port_->Levels().back(), c.rtc) << c.sdk;
    }
    const struct {
        int severity;
        int level;
    } back[] = {{0, LEVEL_INFO}, {2, LEVEL_INFO}, {3, LEVEL_WARN}, {4, LEVEL_ERROR}};
    for (const auto& b : back) {
        logs_.Clear();
        // The percent signs must come through verbatim, so the stack's text is logged as data, not
        // used as a format.
        callbacks_.OnLogMessage(b.severity, "conductor.cpp", 42, "100% %s %n done");
        // The module's service thread may log its start at any time: only the stack's record counts.
        std::vector<testsupport::LogRecord> records = logs_.Records();
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [](const testsupport::LogRecord& r) { return r.file != "conductor.cpp"; }),
                      records.end());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, "100% %s %n done");
        EXPECT_EQ(records[0].level, b.level);
        EXPECT_EQ(records[0].file, "conductor.cpp");
        EXPECT_EQ(records[0].line, 42);
    }
}

TEST_F(P2pModuleTest, ViewersStillPresentAtUninstanceAreReleased) {
    // One viewer is streaming and one has only offered, so both kinds of unit are present at
    // teardown.
    Streaming(1, "a");
    Offer(2, "b");
    CRTCMdl::Uninstance();  // LeakSanitizer tells when the units are left behind
    EXPECT_FALSE(CRTCMdl::HasInstance());
}

}  // namespace
