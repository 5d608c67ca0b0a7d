// The facade's pure parts, table by table: address checks, connection types, the answer's extra line,
// frame conversion on the web and device paths, the rate update, the session caches, connection ids
// and the command gate.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "answer_extdata.h"
#include "command_queue.h"
#include "conductor.h"
#include "connection_ids.h"
#include "frame_image.h"
#include "ip_text.h"
#include "session_cache.h"
#include "signal_json.h"

namespace peerconn {
namespace {

// The table ties each return code to a class of input. 0 is a valid dotted quad. -1 is null or
// empty. -2 is a name such as "localhost". -3 is a bad octet: a zero first or last octet, a
// negative part, a part over 255, or a number too long to hold. -4 is the wrong count of parts.
TEST(IpTextTest, IsIpAddrResults) {
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"192.168.0.1", 0}, {"1.0.0.1", 0},   {"255.255.255.255", 0}, {nullptr, -1},    {"", -1},
        {"localhost", -2},  {"0.1.2.3", -3},  {"1.2.3.0", -3},        {"1.2.3.256", -3}, {"1.-1.2.3", -3},
        {"1.2.3", -4},      {"1.2.3.4.5", -4}, {"99999999999999999999.1.1.1", -3},
    };
    // A null text cannot be streamed, so the failure message substitutes "(null)" to still name
    // the failing case.
    for (const Case& c : cases) EXPECT_EQ(IsIpAddr(c.text), c.result) << (c.text ? c.text : "(null)");
}

// ConnectTypeOf maps candidate type names to 0 (host, local, prflx), 1 (srflx, stun), 2 (relay,
// tcp) or 3 (ipv6). Any other name, the empty one included, falls to 2, the same as relay.
TEST(IpTextTest, ConnectTypeOfEveryIceType) {
    struct Case {
        const char* type;
        int kind;
    } cases[] = {{"host", 0}, {"local", 0}, {"prflx", 0}, {"srflx", 1}, {"stun", 1},
                 {"relay", 2}, {"ipv6", 3}, {"tcp", 2},   {"", 2}};
    for (const Case& c : cases) EXPECT_EQ(ConnectTypeOf(c.type), c.kind) << c.type;
}

// The first case has no ssrc-group line and still gets a digest. The second carries two ssrc-group
// lines, so its digest must cover both.
TEST(AnswerExtDataTest, HmacOfSsrcGroupUnderIcePassword) {
    // Expected digests computed with Python's hmac module.
    struct Case {
        std::string answer;
        std::string digits;
    } cases[] = {
        {"v=0\r\na=ice-pwd:pwd0123456789abcdefghij\r\n", "cb7c4748e7429ef5639c880cce68dfdb57806092"},
        {"v=0\r\na=ice-pwd:pwd0123456789abcdefghij\r\na=ssrc-group:FID 1111 2222\r\na=ssrc-group:FID 3 4\r\n",
         "548b10707ffaf7279064bd789522f68a0e2fd442"},
    };
    // The answer is kept byte for byte and only extended at its end. The added line holds the 40
    // hex digits of a 20-byte digest, then "_0.8.5", then CRLF.
    for (const Case& c : cases) {
        EXPECT_EQ(WithExtData(c.answer), c.answer + "a=extdata:" + c.digits + "_0.8.5\r\n");
    }
}

// Whole strings are compared, so member order and the absence of spaces are part of the contract.
// The answer's real CR LF must come out as the escaped backslash-r backslash-n that the raw
// literal holds.
TEST(SignalJsonTest, MembersInTheViewersOrder) {
    EXPECT_EQ(AnswerMessage("s1", "v=0\r\n"),
              R"({"messageType":"answerSdp","clientType":"dev","sessionId":"s1","sdp":"v=0\r\n"})");
    // Candidate messages put sdpMid, the numeric sdpMLineIndex and the candidate line first, and
    // the three routing members last. This is the reverse of the answer's order.
    EXPECT_EQ(CandidateMessage("s1", "0", 0, "candidate:1 1 udp 1 127.0.0.1 5000 typ host"),
              R"({"sdpMid":"0","sdpMLineIndex":0,"candidate":"candidate:1 1 udp 1 127.0.0.1 5000 typ host",)"
              R"("messageType":"candidate","clientType":"dev","sessionId":"s1"})");
}

// The "web_" prefix must start the session id and be followed by at least one character. "web_"
// alone and "abc_web_x" are both refused.
TEST(FrameImageTest, WebSessionNeedsAtLeastOneCharacterAfterThePrefix) {
    struct Case {
        const char* session;
        bool web;
    } cases[] = {{"web_abc", true}, {"web_a", true}, {"web_", false}, {"web", false}, {"abc_web_x", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(IsWebSession(c.session), c.web) << c.session;
}

// An accepted scale multiplies the rate and truncates it: 30 x 2.0 gives 60, 25 x 0.5 gives 12, 1
// x 8.1 gives 8. Scales 9.0 and 0.05 are refused, which resets fscale to 1.0 and keeps the frame's
// rate. A frame rate of 0 or 121 leaves the caller's rate untouched and keeps the scale, while 120
// is still accepted.
TEST(FrameImageTest, RateUpdate) {
    struct Case {
        int rate;
        float scale;
        int expected_rate;
        float expected_scale;
    } cases[] = {
        {30, 2.0f, 60, 2.0f}, {30, 9.0f, 30, 1.0f}, {30, 0.05f, 30, 1.0f}, {25, 0.5f, 12, 0.5f},
        {0, 2.0f, 17, 2.0f},  {121, 1.0f, 17, 1.0f}, {120, 1.0f, 120, 1.0f}, {1, 8.1f, 8, 8.1f},
    };
    for (const Case& c : cases) {
        PeerConnEncodedFrame frame{};
        frame.rate = c.rate;
        frame.fscale = c.scale;
        // The preset 17 makes the cases that leave the caller's rate untouched visible.
        int rate = 17;
        UpdateRate(frame, &rate);
        EXPECT_EQ(rate, c.expected_rate) << c.rate << " x " << c.scale;
        EXPECT_FLOAT_EQ(frame.fscale, c.expected_scale) << c.rate << " x " << c.scale;
    }
}

// The buffer is laid out as a 4-byte private header followed by 12 bytes of payload, which matches
// the 16-byte arrays the tests pass in. The audio fields are filled even for video frames so the
// paths can be seen copying them or not.
PeerConnEncodedFrame Frame(FRAME_TYPE type, VIDEO_TYPE video, ENCODE_TYPE codec, unsigned char* data) {
    PeerConnEncodedFrame frame{};
    frame.frameType = type;
    frame.videoType = video;
    frame.encType = codec;
    frame.encodedWidth = 640;
    frame.encodedHeight = 360;
    frame.buffer = data;
    frame.headLen = 4;
    frame.dataLen = 12;
    frame.rate = 30;
    frame.fscale = 1.0f;
    frame.capTimeMs = 1234;
    frame.bit_per_sample = 16;
    frame.samples_per_sec = 16000;
    frame.audio_channel = 1;
    return frame;
}

TEST(FrameImageTest, WebPathSendsH264VideoWithoutHeaderAndAudioAsEmptyFrames) {
    unsigned char data[16] = {0};
    struct Case {
        FRAME_TYPE type;
        VIDEO_TYPE video;
        ENCODE_TYPE codec;
        bool send;
        webrtc::FrameType image_type;
        webrtc::RTC_FRAME_TYPE info_type;
    } cases[] = {
        {FrameType_Video, VIDEO_I_FRAME_1, ENCODE_H264, true, webrtc::kVideoFrameKey, webrtc::RTC_FrameType_Video},
        {FrameType_Video, VIDEO_P_FRAME_1, ENCODE_H264, true, webrtc::kVideoFrameDelta, webrtc::RTC_FrameType_Video},
        {FrameType_Video, VIDEO_I_FRAME_1, ENCODE_H265, false, webrtc::kEmptyFrame, webrtc::RTC_FrameType_Video},
        {FrameType_Audio, VIDEO_I_FRAME_1, ENCODE_AAC, true, webrtc::kEmptyFrame, webrtc::RTC_FrameType_Audio},
    };
    for (const Case& c : cases) {
        PeerConnEncodedFrame frame = Frame(c.type, c.video, c.codec, data);
        int rate = 25;
        FrameImage out = WebImage(frame, &rate);
        // ASSERT stops a mismatched case here, so the image fields are checked only for frames
        // that are sent.
        ASSERT_EQ(out.send, c.send) << c.type << c.video << c.codec;
        if (!out.send) continue;
        EXPECT_EQ(out.image._frameType, c.image_type);
        EXPECT_EQ(out.image.frame_info_.rtc_frame_type_, c.info_type);
        // The payload pointer skips headLen bytes and the length is dataLen alone.
        EXPECT_EQ(out.image._buffer, data + 4);
        EXPECT_EQ(out.image._length, 12u);
        EXPECT_EQ(out.image.capture_time_ms_, 1234);
        // Video reports the size of a 4:2:0 frame at 640x360: 640 * 360 * 3 / 2 = 345600 bytes.
        // Audio reports 0.
        EXPECT_EQ(out.image._size, c.type == FrameType_Video ? 640u * 360 * 3 / 2 : 0u);
    }
}

TEST(FrameImageTest, DevicePathSendsNothingBeforeTheFirstIFrameThenEverythingWithHeader) {
    unsigned char data[16] = {0};
    struct Step {
        FRAME_TYPE type;
        VIDEO_TYPE video;
        ENCODE_TYPE codec;
        bool send;
        webrtc::FrameType image_type;
        webrtc::RTC_FRAME_TYPE info_type;
        webrtc::RTC_ENC_TYPE enc;
    } steps[] = {
        {FrameType_Audio, VIDEO_P_FRAME_1, ENCODE_AAC, false, {}, {}, {}},
        {FrameType_Video, VIDEO_P_FRAME_1, ENCODE_H264, false, {}, {}, {}},
        {FrameType_Video, VIDEO_I_FRAME_1, ENCODE_H265, true, webrtc::kVideoFrameKey, webrtc::RTC_FrameType_Mixer_Video,
         webrtc::RTC_EncType_HEVC},
        {FrameType_Video, VIDEO_P_FRAME_1, ENCODE_H264, true, webrtc::kVideoFrameDelta, webrtc::RTC_FrameType_Mixer_Video,
         webrtc::RTC_EncType_H264},
        {FrameType_Audio, VIDEO_I_FRAME_1, ENCODE_AAC, true, webrtc::kVideoFrameDelta, webrtc::RTC_FrameType_Mixer_Audio,
         webrtc::RTC_EncType_AAC},
        {FrameType_Audio, VIDEO_P_FRAME_1, ENCODE_G711A, true, webrtc::kVideoFrameDelta,
         webrtc::RTC_FrameType_Mixer_Audio, webrtc::RTC_EncType_G711A},
    };
    bool found = false;
    int rate = 25;
    for (const Step& s : steps) {
        PeerConnEncodedFrame frame = Frame(s.type, s.video, s.codec, data);
        FrameImage out = DeviceImage(frame, &found, &rate);
        ASSERT_EQ(out.send, s.send) << s.type << s.video << s.codec;
        if (!out.send) continue;
        EXPECT_EQ(out.image._frameType, s.image_type);
        EXPECT_EQ(out.image.frame_info_.rtc_frame_type_, s.info_type);
        EXPECT_EQ(out.image.frame_info_.rtc_enc_type_, s.enc);
        EXPECT_EQ(out.image._buffer, data);
        EXPECT_EQ(out.image._length, 16u);  // the private header goes too
        // The rate is the frame's 30 at scale 1.0, not the 25 the caller held before the call.
        EXPECT_EQ(out.image.rate, 30);
        bool audio = s.type == FrameType_Audio;
        // The sample rate, sample width and channel count are copied only for audio frames and
        // stay zero for video.
        EXPECT_EQ(out.image.frame_info_.samples_per_sec, audio ? 16000 : 0);
        EXPECT_EQ(out.image.frame_info_.bit_per_sample, audio ? 16 : 0);
        EXPECT_EQ(out.image.frame_info_.audio_channel, audio ? 1 : 0);
    }
}

// The clock is fixed at 0, so nothing expires here. A take removes the entry, so a second take of
// the same session finds nothing. A second offer for a session replaces the first and still
// reports success.
TEST(SessionCacheTest, TakesAreOneShot) {
    SessionCache cache([] { return int64_t{0}; });
    PeerConnConfig config{};
    std::snprintf(config.session, sizeof(config.session), "s1");
    config.stun_port = 3478;
    // The config is stored under the session id written into it, here "s1".
    cache.PutConfig(SessionConfig{config, {"127.0.0.1"}});
    ASSERT_EQ(cache.TakeConfig("s1").value_or(SessionConfig{}).stun_addresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_FALSE(cache.TakeConfig("s1"));
    EXPECT_TRUE(cache.PutOffer("s1", "first"));
    EXPECT_TRUE(cache.PutOffer("s1", "second"));
    EXPECT_EQ(cache.TakeOffer("s1").value_or(""), "second");
    EXPECT_FALSE(cache.TakeOffer("s1"));
}

// Candidates are bounded three ways. A session keeps at most kMaxCandidatesPerSession in arrival
// order and refuses extras without dropping the oldest. The table holds at most
// kMaxCandidateSessions sessions. A candidate lives until it is more than kCandidateMaxAgeMs old.
TEST(SessionCacheTest, CandidatesAreBoundedPerSessionInSessionsAndInAge) {
    int64_t now = 0;
    SessionCache cache([&now] { return now; });
    for (size_t i = 0; i < SessionCache::kMaxCandidatesPerSession; ++i) ASSERT_TRUE(cache.PutCandidate("s", std::to_string(i)));
    EXPECT_FALSE(cache.PutCandidate("s", "one too many"));
    EXPECT_EQ(cache.FrontCandidate("s").value_or(""), "0");
    // The loop starts at 1 because session "s" already holds one of the session slots.
    for (size_t i = 1; i < SessionCache::kMaxCandidateSessions; ++i) ASSERT_TRUE(cache.PutCandidate("o" + std::to_string(i), "c"));
    EXPECT_FALSE(cache.PutCandidate("new", "c"));
    // The offer table has its own session limit. While it is full a new session is refused, but an
    // existing session may still be replaced in place.
    for (size_t i = 0; i < SessionCache::kMaxOfferSessions; ++i) ASSERT_TRUE(cache.PutOffer(std::to_string(i), "o"));
    EXPECT_FALSE(cache.PutOffer("new", "o"));
    EXPECT_TRUE(cache.PutOffer("0", "replaced"));

    now = SessionCache::kCandidateMaxAgeMs;
    EXPECT_EQ(cache.FrontCandidate("s").value_or(""), "0");  // not yet expired...
    now = SessionCache::kCandidateMaxAgeMs + 1;
    EXPECT_FALSE(cache.FrontCandidate("s"));  // ...now it is, with every other old one
    EXPECT_EQ(cache.CandidateCount("s"), 0u);
    // "new" was refused while the table was full. Once expiry has cleared every candidate put at
    // time 0, the session slot is free again.
    EXPECT_TRUE(cache.PutCandidate("new", "fresh"));
    EXPECT_EQ(cache.FrontCandidate("new").value_or(""), "fresh");
}

// A flood of STUN configurations that no offer follows keeps at most the newest kMaxConfigSessions, none
// older than kConfigMaxAgeMs.
TEST(SessionCacheTest, ConfigurationsAreBoundedInCountAndAge) {
    int64_t now = 0;
    SessionCache cache([&now] { return now; });
    // Only the session id is set. The rest of the config stays zeroed because only the bookkeeping
    // is under test.
    auto config = [](const std::string& session) {
        SessionConfig c{};
        std::snprintf(c.config.session, sizeof(c.config.session), "%s", session.c_str());
        return c;
    };
    for (size_t i = 0; i < SessionCache::kMaxConfigSessions; ++i) {
        // Each config is stamped with its loop index as its time, so c0 is the oldest and c2 was
        // put at time 2.
        now = static_cast<int64_t>(i);
        // PutConfig returns the id of the session it pushed out, and nothing while there is still
        // room.
        ASSERT_FALSE(cache.PutConfig(config("c" + std::to_string(i))));
    }
    // Re-putting c5 happens while now still holds the last loop value. This restamps c5 as the
    // newest without growing the table.
    EXPECT_FALSE(cache.PutConfig(config("c5"))) << "a session's new configuration takes its own place";
    // With the table full, a new session pushes out the oldest entry, c0, and reports its id.
    EXPECT_EQ(cache.PutConfig(config("newest")).value_or(""), "c0");
    EXPECT_EQ(cache.ConfigCount(), SessionCache::kMaxConfigSessions);
    EXPECT_FALSE(cache.TakeConfig("c0"));
    EXPECT_TRUE(cache.TakeConfig("c1"));

    // An age of exactly kConfigMaxAgeMs is still kept; only an older entry expires, the same rule
    // the candidates follow.
    now = SessionCache::kConfigMaxAgeMs + 2;  // c2 was put at 2: just still young enough
    EXPECT_TRUE(cache.TakeConfig("c2"));
    now += 2;
    EXPECT_FALSE(cache.TakeConfig("c3"));
    // c4, c6..c63, c5 (put again at 63) and the newest.
    EXPECT_EQ(cache.ConfigCount(), SessionCache::kMaxConfigSessions - 3);
    // The counter includes evictions and expiries but not successful takes, so c1 and c2 are not
    // counted.
    EXPECT_EQ(cache.dropped_configs(), 2u);  // c0 pushed out, c3 expired
}

// Next returns the id it was constructed with or the one after the last. It wraps from 65534 to 1,
// so 0 is not handed out in rotation. It skips any id the predicate reports in use and returns 0
// when every id is taken.
TEST(ConnectionIdsTest, WrapsAfter65534AndSkipsIdsInUse) {
    ConnectionIds ids(ConnectionIds::kMaxId - 1);
    auto none = [](int) { return false; };
    EXPECT_EQ(ids.Next(none), 65533);
    EXPECT_EQ(ids.Next(none), 65534);
    EXPECT_EQ(ids.Next(none), 1);
    ConnectionIds wrapped(ConnectionIds::kMaxId);
    std::vector<int> used = {65534, 1, 2};
    auto in_use = [&used](int id) { return std::find(used.begin(), used.end(), id) != used.end(); };
    // Starting at kMaxId with 65534, 1 and 2 in use, the search wraps and lands on 3.
    EXPECT_EQ(wrapped.Next(in_use), 3);
    EXPECT_EQ(ConnectionIds().Next([](int) { return true; }), 0);
}

// Each Push calls the waker once, so two pushes give two wakes. Take hands out the oldest command
// only when none is in flight, and Done reopens the gate. Commands therefore come out one at a
// time in push order.
TEST(CommandQueueTest, GateLetsOneCommandThroughAtATimeInOrder) {
    CommandQueue queue;
    int wakes = 0;
    queue.SetWaker([&wakes] { ++wakes; });
    queue.Push(InterMess(comm_closePeer, 7));
    queue.Push(InterMess(comm_signalMsg));
    EXPECT_EQ(wakes, 2);
    std::optional<InterMess> first = queue.Take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, comm_closePeer);
    EXPECT_EQ(first->param1, 7);
    EXPECT_FALSE(queue.Take());  // a command is being processed
    queue.Done();
    std::optional<InterMess> second = queue.Take();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->type, comm_signalMsg);
    queue.Done();
    EXPECT_FALSE(queue.Take());
    EXPECT_TRUE(queue.Empty());
}

// FakeHost records the text of each signal and counts sign-outs, dropping the other arguments.
struct FakeHost : ConductorHost {
    void SendSignal(int, const std::string&, const std::string& text) override { signals.push_back(text); }
    void SignOut() override { ++sign_outs; }
    std::vector<std::string> signals;
    int sign_outs = 0;
};

// The callbacks are plain function pointers with no context, so their reports go to this global.
// It is read only by the first conductor test below.
std::vector<std::string> g_reports;
void OnSuccess(int conn, int, char* session) { g_reports.push_back("success " + std::to_string(conn) + " " + session); }
void OnMessage(int conn, int, RTC_MESSAGE_TYPE type, char* text) {
    g_reports.push_back("message " + std::to_string(conn) + " " + std::to_string(type) + " [" + text + "]");
}

// Only the first kConnected reports success, carrying index 3 and the session. The completion and
// the later reconnection add nothing. The disconnections, failure and close together produce a
// single message report, type 0 with empty text.
TEST(ConductorTest, ConnectedAndTimeOutAreReportedOnceEachWhateverFollows) {
    PeerConnCallBack callbacks{};
    callbacks.OnSuccessConnect = OnSuccess;
    callbacks.OnMessage = OnMessage;
    FakeHost host;
    ConductorParams params;
    params.host = &host;
    params.callbacks = &callbacks;
    params.index = 3;
    params.session = "viewer";
    // The conductor is built without a factory, so state changes are fed in directly.
    Conductor conductor(nullptr, params);
    using State = webrtc::IceConnectionState;
    for (State state : {State::kChecking, State::kConnected, State::kCompleted, State::kDisconnected, State::kConnected,
                        State::kDisconnected, State::kFailed, State::kClosed}) {
        conductor.OnIceConnectionChange(state);
    }
    EXPECT_EQ(g_reports, (std::vector<std::string>{"success 3 viewer", "message 3 0 []"}));
}

// Without a factory, a candidate that arrives first is answered with -2. An offer returns -1,
// signs out once and sends nothing. Sending a frame fails with -1, and no ICE type can be read.
TEST(ConductorTest, WithoutAFactoryAnOfferSignsOutAndACandidateIsEarly) {
    PeerConnCallBack callbacks{};
    FakeHost host;
    ConductorParams params;
    params.host = &host;
    params.callbacks = &callbacks;
    Conductor conductor(nullptr, params);
    Json candidate = ParseJson(R"({"sdpMid":"0","sdpMLineIndex":0,"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host"})");
    EXPECT_EQ(conductor.OnMessageFromPeer(candidate.get(), false), -2);
    Json offer = ParseJson(R"({"sdp":"v=0\r\n"})");
    EXPECT_EQ(conductor.OnMessageFromPeer(offer.get(), true), -1);
    EXPECT_EQ(host.sign_outs, 1);
    EXPECT_TRUE(host.signals.empty());
    PeerConnEncodedFrame frame{};
    EXPECT_EQ(conductor.SendEncodedImage(0, &frame), -1);
    char type[32] = {0};
    EXPECT_FALSE(conductor.GetICEType(type));
}

// Only the protocol varies, so the expected signal can be rebuilt from an identical candidate.
webrtc::Candidate HostCandidate(const char* protocol) {
    webrtc::Candidate candidate;
    candidate.foundation = "1";
    candidate.protocol = protocol;
    candidate.priority = 2130706431;
    candidate.address = "127.0.0.1";
    candidate.port = 40000;
    return candidate;
}

// The tcp candidate is dropped. The udp one is serialised and wrapped with session "viewer", mid
// "0" and line index 0.
TEST(ConductorTest, OnlyUdpCandidatesAreSignalled) {
    PeerConnCallBack callbacks{};
    FakeHost host;
    ConductorParams params;
    params.host = &host;
    params.callbacks = &callbacks;
    params.session = "viewer";
    Conductor conductor(nullptr, params);
    for (const char* protocol : {"tcp", "udp"}) {
        webrtc::IceCandidate ice("0", 0, HostCandidate(protocol));
        conductor.OnIceCandidate(&ice);
    }
    ASSERT_EQ(host.signals.size(), 1u);
    EXPECT_EQ(host.signals[0], CandidateMessage("viewer", "0", 0, webrtc::SerializeCandidateLine(HostCandidate("udp"))));
}

}  // namespace
}  // namespace peerconn
