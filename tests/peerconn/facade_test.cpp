// The facade end to end: viewers are independent ICE agents (aioice, or a scripted STUN peer for text
// inside checks) on 127.0.0.1; signalling goes through Kor_peerConn_handleSignalMsg and OnSignalData
// exactly as the P2P module would carry it. The STUN server named in every configuration is a loopback
// port, which confines gathering and checks to loopback.
#include <cjson/cJSON.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "facade_recorder.h"
#include "manage.h"
#include "net.h"
#include "pc_harness.h"
#include "peer_connection_sdk.h"
#include "peer_control.h"
#include "peers.h"
#include "process.h"
#include "session_cache.h"

namespace peerconn_test {
namespace {

using testsupport::Eventually;
using webrtc::Json;
using webrtc::JsonString;
using webrtc::JsonStrings;

// Upper bound in milliseconds for each single wait on a viewer's control channel: the first read
// of its ICE parameters, its "connected" event, and one frame or text event.
constexpr int kPeerTimeoutMs = 20000;
// Every answer the facade signals begins with this text, which runs up to the opening quote of the
// session id. Connect and Answered recognise answers by it, and Connect also checks that the
// session and the sdp field follow it.
const char kAnswerPrefix[] = R"({"messageType":"answerSdp","clientType":"dev","sessionId":")";

// Counts this process's threads as the entries of /proc/self/task, skipping the "." and ".."
// entries. SetUp takes a baseline and TearDown waits for the count to return to it.
int ThreadCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// A scripted viewer (tests/peers/NAME) with its ICE parameters read.
struct Viewer {
    // Picks a free loopback port, starts the named script with that port and logs to peer.log.
    // Waits up to 15 s for the script's TCP control port, then reads its first message for ufrag,
    // pwd and candidates. Returns false if any step fails.
    bool Start(const std::string& script) {
        port = testsupport::FreeLoopbackPort();
        if (!process.Start({"/usr/bin/python3", testsupport::SourcePath("tests/peers/" + script), std::to_string(port)},
                           dir.File("peer.log")) ||
            !testsupport::WaitForTcpPort(port, 15000)) {
            return false;
        }
        control = std::make_unique<webrtc::PeerControl>(port);
        // A null Json here means the viewer sent nothing within kPeerTimeoutMs.
        Json ice = control->Read(kPeerTimeoutMs);
        if (!ice) return false;
        ufrag = JsonString(ice.get(), "ufrag");
        pwd = JsonString(ice.get(), "pwd");
        candidates = JsonStrings(ice.get(), "candidates");
        // Signal builds an offer without candidates and only trickles these lines, so a viewer
        // that reports none counts as not started.
        return !candidates.empty();
    }
    // The script's own log, appended to failure messages so a broken viewer can be diagnosed.
    std::string Log() const { return testsupport::ReadFile(dir.File("peer.log")); }

    testsupport::TempDir dir;
    testsupport::ChildProcess process;
    int port = 0;
    std::unique_ptr<webrtc::PeerControl> control;
    // Defaults, replaced in Start by whatever the viewer reports.
    std::string ufrag = "vwr1";
    std::string pwd = "viewerpassword0123456789";
    std::vector<std::string> candidates;
};

// cJSON_PrintUnformatted allocates the text. The unique_ptr frees it with cJSON_free once it has
// been copied into the returned string.
std::string Print(cJSON* object) {
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object), cJSON_free);
    return text.get();
}

// {"version":"1.0","params":{"messageType":type,"sessionId":session, ...fill}} as the module hands it over.
std::string Downstream(const std::string& type, const std::string& session,
                       const std::function<void(cJSON*)>& fill = nullptr) {
    // fill runs after messageType and sessionId are added, so any fields it adds come after them
    // in the printed text.
    Json message(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(message.get(), "version", "1.0");
    cJSON* params = cJSON_AddObjectToObject(message.get(), "params");
    cJSON_AddStringToObject(params, "messageType", type.c_str());
    cJSON_AddStringToObject(params, "sessionId", session.c_str());
    if (fill) fill(params);
    return Print(message.get());
}

// Kor_peerConn_handleSignalMsg takes a mutable char*, so the message is copied into a
// NUL-terminated buffer. A failed ASSERT returns only from this helper, which is why the tests
// check HasFailure afterwards.
void Handle(const std::string& message) {
    std::vector<char> text(message.begin(), message.end());
    text.push_back('\0');
    ASSERT_EQ(Kor_peerConn_handleSignalMsg(0, text.data()), 0);
}

// An "offerSdp" message carrying the offer text under "sdp".
void HandleOffer(const std::string& session, const std::string& sdp) {
    Handle(Downstream("offerSdp", session, [&](cJSON* p) { cJSON_AddStringToObject(p, "sdp", sdp.c_str()); }));
}

// Each trickled line is sent with mid "0" and index 0, the same pair Connect expects at the start
// of the device's own candidate messages.
void HandleCandidate(const std::string& session, const std::string& line) {
    Handle(Downstream("candidate", session, [&](cJSON* p) {
        cJSON_AddStringToObject(p, "sdpMid", "0");
        cJSON_AddNumberToObject(p, "sdpMLineIndex", 0);
        cJSON_AddStringToObject(p, "candidate", line.c_str());
    }));
}

// Zero-initialises the config, and snprintf truncates each field to its buffer with a terminating
// NUL. The key is "stunkey-" plus the session, so session "first" gets "stunkey-first". That is
// the key the credentials test gives its STUN server, so only that session's requests verify.
PeerConnConfig ConfigFor(const std::string& session, int stun_port, const std::string& server = "127.0.0.1") {
    PeerConnConfig config{};
    std::snprintf(config.stun_server, sizeof(config.stun_server), "%s", server.c_str());
    config.stun_port = stun_port;
    std::snprintf(config.stun_key, sizeof(config.stun_key), "stunkey-%s", session.c_str());
    std::snprintf(config.session, sizeof(config.session), "%s", session.c_str());
    return config;
}

// Asserts that the facade accepted the configuration, returning 0.
void SetConfig(const std::string& session, int stun_port, const std::string& server = "127.0.0.1") {
    PeerConnConfig config = ConfigFor(session, stun_port, server);
    ASSERT_EQ(Kor_peerConn_setConfig(0, &config), 0);
}

// The three orders in which a viewer's configuration, offer and trickled candidates can reach the
// facade.
enum class Order { kConfigOfferCandidates, kOfferBeforeConfig, kCandidatesBeforeOffer };

// Returns the text after the first occurrence of prefix, up to the next CRLF, or "" if prefix is
// absent. For example, "a=ice-pwd:abc\r\n" with prefix "a=ice-pwd:" gives "abc". If no CRLF
// follows, npos minus start is huge and substr takes the rest of the string.
std::string SdpValue(const std::string& sdp, const std::string& prefix) {
    size_t start = sdp.find(prefix);
    if (start == std::string::npos) return "";
    start += prefix.size();
    return sdp.substr(start, sdp.find("\r\n", start) - start);
}

// Two lowercase hex digits per byte, high nibble first: the two bytes "PR" (0x50, 0x52) give
// "5052".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A frame with a 4-byte private header ("PRIV") and size bytes of data.
struct TestFrame {
    // bytes holds the 4-byte header followed by size data bytes. Data byte i is i*7+1 truncated to
    // 8 bits, so the data starts 1, 8, 15. Kor_peerConn_sendFrame is expected to return headLen +
    // dataLen, e.g. 4 + 1500 = 1504.
    TestFrame(FRAME_TYPE type, VIDEO_TYPE video, ENCODE_TYPE codec, size_t size) : bytes(4 + size) {
        std::memcpy(bytes.data(), "PRIV", 4);
        for (size_t i = 0; i < size; ++i) bytes[4 + i] = static_cast<unsigned char>(i * 7 + 1);
        frame.frameType = type;
        frame.videoType = video;
        frame.encType = codec;
        frame.encodedWidth = 640;
        frame.encodedHeight = 360;
        frame.buffer = bytes.data();
        frame.headLen = 4;
        frame.dataLen = static_cast<int>(size);
        frame.rate = 25;
        frame.fscale = 1.0f;
        frame.samples_per_sec = 16000;
        frame.bit_per_sample = 16;
    }
    // Hex of the 16 bytes starting at skip, which needs at least skip + 16 bytes. Skip 0 starts
    // with "PRIV", as a device viewer receives the frame. Skip 4 starts at the data, as a web
    // viewer receives it with the header stripped.
    std::string HeadHex(size_t skip) const {
        return Hex(std::string(bytes.begin() + static_cast<long>(skip), bytes.begin() + static_cast<long>(skip) + 16));
    }
    std::vector<unsigned char> bytes;
    // Zero-initialised so any field not set above is 0. buffer points into this object's bytes, so
    // a TestFrame should stay where it was built rather than be copied.
    PeerConnEncodedFrame frame{};
};

class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A sanitizer's runtime may start a helper thread with the process's first thread; let it.
        std::thread([] {}).join();
        // Counted before init, so TearDown can check that exit ended every thread init started.
        threads_before_ = ThreadCount();
        // Counts and events are global to the process and would otherwise carry over from the
        // previous test.
        Recorder::Get().Clear();
        Kor_peerConn_setLogLevel(RTC_LS_INFO);
        char uuid[] = "pk_device";
        // Each FacadeTest starts from an initialised facade. A failed init stops the test before
        // any signalling is sent.
        ASSERT_EQ(Kor_peerConn_init(uuid, Recorder::Callbacks(), 2056000, 1, 4), 0);
    }
    // Exit must succeed and must not hit the sign-out timeout. The thread count must return to the
    // baseline; the current count is printed if it does not.
    void TearDown() override {
        EXPECT_EQ(Kor_peerConn_exit(), 0);
        EXPECT_EQ(Recorder::Get().LogCount("SignOut , time out"), 0);
        EXPECT_TRUE(Eventually([&] { return ThreadCount() == threads_before_; })) << ThreadCount();
    }

    // Hands the viewer's signalling to the facade in the given order (the offer carries no candidates;
    // they are trickled).
    void Signal(Order order, const std::string& session, const Viewer& viewer) {
        // The offer carries no candidates, so the only path for the viewer's addresses is the
        // trickle.
        std::string offer = webrtc::BrowserOffer(viewer.ufrag, viewer.pwd, {});
        auto candidates = [&] {
            for (const std::string& line : viewer.candidates) HandleCandidate(session, line);
        };
        // Offer-first makes the facade cache the offer until the configuration arrives.
        // Candidates-first makes it cache each candidate. The first test counts both kinds of log
        // line.
        switch (order) {
        case Order::kConfigOfferCandidates:
            SetConfig(session, stun_port_);
            HandleOffer(session, offer);
            candidates();
            break;
        case Order::kOfferBeforeConfig:
            HandleOffer(session, offer);
            SetConfig(session, stun_port_);
            candidates();
            break;
        case Order::kCandidatesBeforeOffer:
            candidates();
            SetConfig(session, stun_port_);
            HandleOffer(session, offer);
            break;
        }
    }

    // The id OnConnect gave the session last; 0 when there is none.
    static int ConnIdOf(const std::string& session) {
        // Scans every connect event and keeps the last match, so a session that connected twice
        // yields its newer id.
        int conn = 0;
        for (const Event& e : Recorder::Get().Events("connect")) {
            if (e.session == session) conn = e.conn;
        }
        return conn;
    }
    // The signal texts the device sent for session, in the order the recorder holds them.
    static std::vector<std::string> SignalsOf(const std::string& session) {
        std::vector<std::string> out;
        for (const Event& e : Recorder::Get().Events("signal")) {
            if (e.session == session) out.push_back(e.text);
        }
        return out;
    }

    // Waits for the answer and the device's candidates, checks their form, hands them to the viewer and
    // waits until both sides report ICE connected. The connection id.
    int Connect(const std::string& session, Viewer& viewer) {
        std::string answer;
        std::vector<std::string> lines;
        // Rescans all signals on every poll. Each answer found resets the collected lines, so only
        // candidates signalled after the latest answer are kept. Each candidate message must end
        // with the candidate messageType, the dev clientType and this session. Done once there is
        // an answer and at least one candidate.
        auto answered = [&] {
            answer.clear();
            lines.clear();
            for (const std::string& text : SignalsOf(session)) {
                if (text.rfind(kAnswerPrefix, 0) == 0) {
                    answer = text;  // the latest connection's: its candidates follow it
                    lines.clear();
                }
                if (text.rfind(R"({"sdpMid":"0","sdpMLineIndex":0,"candidate":"candidate:)", 0) == 0) {
                    EXPECT_NE(text.find(R"(","messageType":"candidate","clientType":"dev","sessionId":")" + session + "\"}"),
                              std::string::npos) << text;
                    Json json(cJSON_Parse(text.c_str()), cJSON_Delete);
                    lines.push_back(JsonString(json.get(), "candidate"));
                }
            }
            return !answer.empty() && !lines.empty();
        };
        // On timeout the test goes on with empty strings, and the EXPECTs below report the
        // failure.
        EXPECT_TRUE(Eventually(answered)) << session;
        Json json(cJSON_Parse(answer.c_str()), cJSON_Delete);
        std::string sdp = JsonString(json.get(), "sdp");
        // The exact answer form. Printing the sdp item re-escapes it, so the comparison also
        // covers how the SDP is escaped inside the JSON.
        EXPECT_EQ(answer, std::string(kAnswerPrefix) + session + R"(","sdp":)" + Print(cJSON_GetObjectItem(json.get(), "sdp")) + "}");
        std::string extdata = SdpValue(sdp, "a=extdata:");
        // The attribute must be 46 characters whose first 40 are lowercase hex and whose 41st is
        // not.
        EXPECT_EQ(extdata.size(), 46u) << extdata;
        EXPECT_EQ(extdata.find_first_not_of("0123456789abcdef"), 40u) << extdata;
        // The answer's final line must end with this suffix and its CRLF.
        EXPECT_EQ(sdp.substr(sdp.size() - 8), "_0.8.5\r\n");
        std::string pwd = SdpValue(sdp, "a=ice-pwd:");
        // The viewer gets the device's ufrag and pwd from the answer, plus the device candidates
        // trickled after that answer.
        Json ice = webrtc::IceParameters(SdpValue(sdp, "a=ice-ufrag:"), pwd, lines);
        // The viewer also receives, under "key", the hex of the first 16 characters of the
        // device's ice-pwd. For example, a pwd starting "abcdefghijklmnop" gives
        // "6162636465666768696a6b6c6d6e6f70".
        cJSON_AddStringToObject(ice.get(), "key", Hex(pwd.substr(0, 16)).c_str());
        EXPECT_TRUE(viewer.control->Send(ice.get()));
        // Both sides must report the link: first the viewer's "connected" event, then the facade's
        // success event for the connection id OnConnect gave.
        EXPECT_TRUE(viewer.control->WaitEvent("connected", kPeerTimeoutMs)) << viewer.Log();
        int conn = ConnIdOf(session);
        EXPECT_TRUE(Eventually([&] { return Recorder::Get().Count("success", conn) > 0; })) << session;
        return conn;
    }

    // Sends the frame until the viewer reports one (ICE may be connected before media can flow); the
    // first frame the viewer saw.
    static Json SendUntilSeen(int conn, TestFrame& frame, Viewer& viewer) {
        // Up to 40 sends with a 500 ms wait after each, so roughly 20 s in total. Every send must
        // report the full length whether or not the viewer received it. Returns a null Json if
        // nothing was seen.
        for (int attempt = 0; attempt < 40; ++attempt) {
            EXPECT_EQ(Kor_peerConn_sendFrame(conn, 0, &frame.frame), frame.frame.headLen + frame.frame.dataLen);
            if (Json seen = viewer.control->WaitEvent("frame", 500)) return seen;
        }
        return Json(nullptr, cJSON_Delete);
    }

    // The viewer reports each frame's total length, its key and audio flags, and the hex of its
    // first 16 bytes. A null seen fails here and returns only from this helper.
    static void ExpectFrame(const Json& seen, size_t len, bool key, bool audio, const std::string& head) {
        ASSERT_TRUE(seen);
        EXPECT_EQ(cJSON_GetObjectItem(seen.get(), "len")->valueint, static_cast<int>(len));
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItem(seen.get(), "key")), key);
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItem(seen.get(), "audio")), audio);
        EXPECT_EQ(JsonString(seen.get(), "head"), head);
    }

    int threads_before_ = 0;
    int stun_port_ = testsupport::FreeLoopbackUdpPort();  // nothing answers there
};

TEST_F(FacadeTest, ViewersConnectInEveryArrivalOrderAndTheFifthIsRefused) {
    struct Case {
        Order order;
        const char* session;
    } cases[] = {
        {Order::kConfigOfferCandidates, "order_normal"},
        {Order::kOfferBeforeConfig, "order_offer_first"},
        {Order::kCandidatesBeforeOffer, "order_candidates_first"},
        {Order::kConfigOfferCandidates, "web_abc"},
    };
    // The four viewers are started, signalled and connected one after another, so the connection
    // ids are expected to be 1 to 4 in case order.
    Viewer viewers[4];
    std::vector<int> ids;
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(viewers[i].Start("frame_viewer_peer.py")) << viewers[i].Log();
        Signal(cases[i].order, cases[i].session, viewers[i]);
        int conn = Connect(cases[i].session, viewers[i]);
        ASSERT_FALSE(HasFailure()) << cases[i].session << "\n" << viewers[i].Log();
        ids.push_back(conn);
        EXPECT_EQ(conn, static_cast<int>(i) + 1);
        EXPECT_EQ(Recorder::Get().Count("connect", conn), 1);
        // A connect type of 0 is what every one of these loopback connections reports.
        EXPECT_EQ(Kor_peerConn_getConnectType(conn), 0) << cases[i].session;
        // Sixteen bytes hold a dotted IPv4 address with its NUL.
        char ip[16] = {0};
        EXPECT_EQ(Kor_peerConn_getPeerIp(conn, ip), 0) << cases[i].session;  // the trickled candidate was applied
        EXPECT_STREQ(ip, "127.0.0.1");
    }
    // Only the candidates-first viewer's lines were cached, and each one is logged once.
    EXPECT_EQ(Recorder::Get().LogCount("cache candidate ="), static_cast<int>(viewers[2].candidates.size()));
    // Only the offer-first session had its offer cached.
    EXPECT_EQ(Recorder::Get().LogCount("have not recv stun info, cache it"), 1);

    // A second configuration for the session whose offer waited does not answer that offer again.
    SetConfig("order_offer_first", stun_port_);
    // The repeated configuration is taken up, logged a second time for that session, but no second
    // connect event follows.
    ASSERT_TRUE(Eventually([] { return Recorder::Get().LogCount("InternalSetConfig, session=order_offer_first") == 2; }));
    // The fifth viewer sends its offer before its configuration. Once configured, it is refused
    // with a single message event: id -1, EVENT_LIMIT and the session named in the text.
    HandleOffer("fifth", webrtc::BrowserOffer("ffff", "fifthviewerpassword01234", {}));
    SetConfig("fifth", stun_port_);
    ASSERT_TRUE(Eventually([] { return !Recorder::Get().Events("message").empty(); }));
    std::vector<Event> refused = Recorder::Get().Events("message");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].conn, -1);
    EXPECT_EQ(refused[0].type, EVENT_LIMIT);
    EXPECT_EQ(refused[0].text, "out of limit, session=fifth");
    EXPECT_EQ(Recorder::Get().Events("connect").size(), 4u);
    // Each of the four connections reported success exactly once, even after the refusal.
    for (int conn : ids) EXPECT_EQ(Recorder::Get().Count("success", conn), 1);

    // Device path: nothing before the first I-frame, then every frame with its private header.
    TestFrame p_frame(FrameType_Video, VIDEO_P_FRAME_1, ENCODE_H264, 1500);
    TestFrame i_frame(FrameType_Video, VIDEO_I_FRAME_1, ENCODE_H264, 3000);
    TestFrame audio(FrameType_Audio, VIDEO_P_FRAME_1, ENCODE_AAC, 300);
    // A P-frame and an audio frame before the first I-frame still report their full length as
    // sent, but the first frame the viewer sees is the I-frame, with its 4-byte header.
    EXPECT_EQ(Kor_peerConn_sendFrame(ids[0], 0, &p_frame.frame), 1504);
    EXPECT_EQ(Kor_peerConn_sendFrame(ids[0], 0, &audio.frame), 304);
    ExpectFrame(SendUntilSeen(ids[0], i_frame, viewers[0]), 3004, true, false, i_frame.HeadHex(0));
    // After the I-frame, P-frames and audio reach the device viewer, and their sizes include the
    // header.
    Kor_peerConn_sendFrame(ids[0], 0, &p_frame.frame);
    ExpectFrame(viewers[0].control->WaitEvent("frame", kPeerTimeoutMs), 1504, false, false, p_frame.HeadHex(0));
    Kor_peerConn_sendFrame(ids[0], 0, &audio.frame);
    ExpectFrame(viewers[0].control->WaitEvent("frame", kPeerTimeoutMs), 304, false, true, audio.HeadHex(0));

    // The viewer's picture loss indication reaches the module as the viewer's own I-frame request.
    Json pli(cJSON_CreateObject(), cJSON_Delete);
    // The viewer is told to send a picture loss indication. The module must then receive exactly
    // one data event on connection 1.
    cJSON_AddStringToObject(pli.get(), "cmd", "pli");
    ASSERT_TRUE(viewers[0].control->Send(pli.get()));
    ASSERT_TRUE(viewers[0].control->WaitEvent("pli_sent", kPeerTimeoutMs)) << viewers[0].Log();
    ASSERT_TRUE(Eventually([&] { return Recorder::Get().Count("data", ids[0]) == 1; }));
    EXPECT_EQ(Recorder::Get().Events("data")[0].text, "realplay:forceIFrame");

    // Web path: no H.265, no audio, and the private header stripped. The owner learns once why a web
    // viewer of an H.265 camera sees nothing.
    TestFrame hevc(FrameType_Video, VIDEO_I_FRAME_1, ENCODE_H265, 2000);
    // Two H.265 frames to the web viewer log the reason only once.
    Kor_peerConn_sendFrame(ids[3], 0, &hevc.frame);
    Kor_peerConn_sendFrame(ids[3], 0, &hevc.frame);
    EXPECT_EQ(Recorder::Get().LogCount("web viewer web_abc gets no picture: the camera sends H.265"), 1);
    // The same H.265 frame to the device viewer adds no log line, so the count stays 1.
    Kor_peerConn_sendFrame(ids[0], 0, &hevc.frame);
    EXPECT_EQ(Recorder::Get().LogCount("gets no picture"), 1) << "a device viewer plays H.265";
    // The audio frame sent first is not delivered to the web viewer. The first frame it sees is
    // the I-frame, 3000 bytes with no header, whose head starts at the data.
    Kor_peerConn_sendFrame(ids[3], 0, &audio.frame);
    ExpectFrame(SendUntilSeen(ids[3], i_frame, viewers[3]), 3000, true, false, i_frame.HeadHex(4));

    // The call succeeds for connection 1, channel 0, and logs its arguments once.
    EXPECT_EQ(Kor_peerConn_setStorePacketsStatus(ids[0], 0, true, 500000), 0);
    EXPECT_EQ(Recorder::Get().LogCount("SetStorePacketsStatus, connId=1,channel=0, enble=1, capacity=500000"), 1);
    // Exit (TearDown) with four connected viewers: prompt, no thread left, no OnDisconnect.
}

TEST_F(FacadeTest, VanishingViewerTimesOutOnceAndClosingReportsDisconnect) {
    Viewer viewer;
    ASSERT_TRUE(viewer.Start("frame_viewer_peer.py")) << viewer.Log();
    Signal(Order::kConfigOfferCandidates, "leaver", viewer);
    int conn = Connect("leaver", viewer);
    ASSERT_FALSE(HasFailure()) << viewer.Log();
    // Killing the viewer stops all its traffic, so the device side must detect the loss by itself.
    viewer.process.Kill();
    ASSERT_TRUE(Eventually([&] { return Recorder::Get().Count("message", conn) > 0; }));
    std::vector<Event> messages = Recorder::Get().Events("message");
    // The only message is a time-out with empty text, logged once as an RTCP heartbeat time-out
    // for the session.
    EXPECT_EQ(messages[0].type, EVENT_TIME_OUT);
    EXPECT_EQ(messages[0].text, "");
    EXPECT_EQ(Recorder::Get().LogCount("On rtcp heartbeat timeOut, client uuid = leaver"), 1);

    // Closing id 0, which no connection has, still returns 0. A call that needs a connection with
    // id 0 returns -1.
    EXPECT_EQ(Kor_peerConn_close(0, 0), 0);
    EXPECT_EQ(Kor_peerConn_setStorePacketsStatus(0, 0, true, 500000), -1);
    EXPECT_EQ(Kor_peerConn_close(conn, 0), 0);
    // Closing the timed-out connection reports exactly one disconnect, and afterwards the id is
    // unknown (-1). The time-out is not repeated and success stays at one.
    ASSERT_TRUE(Eventually([&] { return Recorder::Get().Count("disconnect", conn) == 1; }));
    EXPECT_EQ(Kor_peerConn_getConnectType(conn), -1);
    EXPECT_EQ(Recorder::Get().Count("message", conn), 1);
    EXPECT_EQ(Recorder::Get().Count("success", conn), 1);
    EXPECT_EQ(Recorder::Get().Events("disconnect").size(), 1u);
}

// This viewer is the scripted STUN peer that exchanges text inside ICE checks.
TEST_F(FacadeTest, TextTravelsBothWaysAndSignalledTextsReachTheModule) {
    Viewer viewer;
    ASSERT_TRUE(viewer.Start("stun_text_peer.py")) << viewer.Log();
    Signal(Order::kConfigOfferCandidates, "talker", viewer);
    int conn = Connect("talker", viewer);
    ASSERT_FALSE(HasFailure()) << viewer.Log();

    char text[] = "device says hello";
    // The return value is the number of bytes handed over, 17 for this string without its NUL.
    EXPECT_EQ(Kor_peerConn_sendData(conn, text, 17), 17);
    Json seen = viewer.control->WaitEvent("text", kPeerTimeoutMs);
    ASSERT_TRUE(seen) << viewer.Log();
    EXPECT_EQ(JsonString(seen.get(), "text"), "device says hello");

    Json command(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(command.get(), "cmd", "send_text");
    cJSON_AddStringToObject(command.get(), "text", "realplay:forceIFrame");
    ASSERT_TRUE(viewer.control->Send(command.get()));
    // Text the viewer sends arrives at the module as a data event on this connection, carrying the
    // text unchanged.
    ASSERT_TRUE(Eventually([&] { return Recorder::Get().Count("data", conn) == 1; }));
    EXPECT_EQ(Recorder::Get().Events("data")[0].text, "realplay:forceIFrame");

    // A startStreaming message for a connected session reaches the module as a data event whose
    // text is the whole signalled message. A stopP2p for an unknown session only logs "not found"
    // and adds no event.
    std::string start = Downstream("startStreaming", "talker");
    Handle(start);
    Handle(Downstream("stopP2p", "ghost"));
    ASSERT_TRUE(Eventually([&] { return Recorder::Get().Count("data", conn) == 2; }));
    EXPECT_EQ(Recorder::Get().Events("data")[1].text, start);
    ASSERT_TRUE(Eventually([] { return Recorder::Get().LogCount("not found, clientuuid=ghost") == 1; }));
    EXPECT_EQ(Recorder::Get().Events("data").size(), 2u);
}

TEST_F(FacadeTest, MalformedSignallingChangesNothing) {
    // Each message is broken differently: not JSON, params not an object, no messageType, an offer
    // whose SDP does not parse, and an offer without an sdp field.
    const std::string messages[] = {
        "not json",
        R"({"params":"text"})",
        R"({"params":{"sessionId":"bad"}})",
        Downstream("offerSdp", "bad_sdp", [](cJSON* p) { cJSON_AddStringToObject(p, "sdp", "v=0\r\nbroken"); }),
        Downstream("offerSdp", "no_sdp"),
    };
    // Both offer sessions are configured first, so their offers are handled at once rather than
    // cached.
    SetConfig("bad_sdp", stun_port_);
    SetConfig("no_sdp", stun_port_);
    for (const std::string& message : messages) Handle(message);
    Viewer viewer;  // a well-behaved viewer afterwards: the failed offers left no conductor behind
    ASSERT_TRUE(viewer.Start("frame_viewer_peer.py")) << viewer.Log();
    Signal(Order::kConfigOfferCandidates, "good", viewer);
    int conn = Connect("good", viewer);
    ASSERT_FALSE(HasFailure()) << viewer.Log();
    EXPECT_EQ(Recorder::Get().Events("connect").size(), 1u);
    // Only one of the broken messages reaches the SDP parser's failure log.
    EXPECT_EQ(Recorder::Get().LogCount("Can't parse received session description message. "), 1);
    // The unit's conductor count is read through CManage::With. Only the good session's conductor
    // remains.
    EXPECT_EQ(peerconn::CManage::With([](peerconn::webrtcDevUnit& unit) { return static_cast<int>(unit.ConductorCount()); }, 0), 1);

    // An unparsable candidate line and a candidate message without sdpMid or index together
    // produce one parse-failure log. The connection stays up with no message or disconnect event.
    HandleCandidate("good", "candidate:garbage");
    Handle(Downstream("candidate", "good", [](cJSON* p) { cJSON_AddStringToObject(p, "candidate", "x"); }));
    ASSERT_TRUE(Eventually([] { return Recorder::Get().LogCount("Can't parse received candidate message. ") == 1; }));
    EXPECT_EQ(Kor_peerConn_getConnectType(conn), 0);
    EXPECT_TRUE(Recorder::Get().Events("message").empty());
    EXPECT_TRUE(Recorder::Get().Events("disconnect").empty());
}

TEST_F(FacadeTest, SignOutAskedOnTheUnitThreadDoesNotStallIt) {
    // OnConnect runs SignOut through CManage::With. The test checks that this completes instead of
    // waiting out the sign-out timeout.
    Recorder::Get().set_on_connect([](int, const std::string& session) {
        if (session != "sign_me_out") return;
        peerconn::CManage::With([](peerconn::webrtcDevUnit& unit) { unit.SignOut(); return 0; }, 0);
    });
    SetConfig("sign_me_out", stun_port_);
    HandleOffer("sign_me_out", webrtc::BrowserOffer("aaaa", "signoutviewerpassword012", {}));
    // The sign-out closed the peers. Its completion is logged once and no time-out is logged.
    ASSERT_TRUE(Eventually([] { return Recorder::Get().LogCount("InternalSignoutClosePeers") == 1; }));
    EXPECT_EQ(Recorder::Get().LogCount("after SignOut!!!!!!!!!!!!!"), 1);
    EXPECT_EQ(Recorder::Get().LogCount("SignOut , time out"), 0);
    // The connection created for the session is gone, and closing it by sign-out reports no
    // disconnect.
    EXPECT_EQ(Kor_peerConn_getConnectType(ConnIdOf("sign_me_out")), -1);
    EXPECT_TRUE(Recorder::Get().Events("disconnect").empty());
}

// Every STUN server request of a connection carries "dev-" + its own session and is signed with its own
// key, however many viewers come after it. The server verifies with the first viewer's key only.
TEST_F(FacadeTest, EachConnectionKeepsTheStunCredentialsItWasCreatedWith) {
    testsupport::TempDir dir;
    testsupport::ChildProcess server;
    // The server is given the first session's key, so only requests signed by that session's own
    // key verify.
    int port = testsupport::FreeLoopbackUdpPort();
    ASSERT_TRUE(server.Start({"/usr/bin/python3", testsupport::SourcePath("tests/peers/stun_server_peer.py"),
                              std::to_string(port), "stunkey-first"},
                             dir.File("server.log")));
    ASSERT_TRUE(testsupport::WaitForStunPort(port, 15000));
    // Both sessions are configured and offered with no viewer behind them. Gathering alone sends
    // the STUN requests being checked.
    for (const char* session : {"first", "second"}) {
        SetConfig(session, port);
        HandleOffer(session, webrtc::BrowserOffer("vwr1", "viewerpassword0123456789", {}));
    }
    // Counts how many times the server log shows this username paired with this verification
    // result.
    auto requests = [&](const std::string& user, const std::string& integrity) {
        std::string log = testsupport::ReadFile(dir.File("server.log"));
        std::string needle = "\"username\": \"" + user + "\", \"integrity\": \"" + integrity + "\"";
        int count = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
        return count;
    };
    // First's requests verify and second's do not, and neither ever shows the other's result.
    ASSERT_TRUE(Eventually([&] { return requests("dev-first", "valid") > 0 && requests("dev-second", "invalid") > 0; }))
        << testsupport::ReadFile(dir.File("server.log"));
    EXPECT_EQ(requests("dev-first", "invalid"), 0);
    EXPECT_EQ(requests("dev-second", "valid"), 0);
}

// A viewer that comes back with its session (a reload, a reconnect) while its old connection still
// exists gets a new connection that carries its candidates and frames; the old one is closed and reported
// gone.
TEST_F(FacadeTest, SessionOfferingAgainReplacesItsOldConnection) {
    Viewer first, second;
    ASSERT_TRUE(first.Start("frame_viewer_peer.py")) << first.Log();
    Signal(Order::kConfigOfferCandidates, "again", first);
    const int old_conn = Connect("again", first);
    ASSERT_FALSE(HasFailure()) << first.Log();

    ASSERT_TRUE(second.Start("frame_viewer_peer.py")) << second.Log();
    Signal(Order::kConfigOfferCandidates, "again", second);
    // Connect takes the latest answer and the candidates after it. Waiting for the second answer
    // keeps it from accepting the old connection's answer and candidates.
    ASSERT_TRUE(Eventually([] {
        const std::vector<std::string> signals = SignalsOf("again");
        return std::count_if(signals.begin(), signals.end(),
                             [](const std::string& s) { return s.rfind(kAnswerPrefix, 0) == 0; }) == 2;
    }));
    const int conn = Connect("again", second);
    ASSERT_FALSE(HasFailure()) << second.Log();
    EXPECT_NE(conn, old_conn);
    // The old connection was reported gone exactly once and is no longer known. The unit holds a
    // single conductor, the new one.
    EXPECT_EQ(Recorder::Get().Count("disconnect", old_conn), 1);
    EXPECT_EQ(Kor_peerConn_getConnectType(old_conn), -1);
    EXPECT_EQ(peerconn::CManage::With([](peerconn::webrtcDevUnit& unit) { return static_cast<int>(unit.ConductorCount()); }, 0), 1);
    char ip[16] = {0};
    EXPECT_EQ(Kor_peerConn_getPeerIp(conn, ip), 0) << "the trickled candidates reached the new connection";

    TestFrame i_frame(FrameType_Video, VIDEO_I_FRAME_1, ENCODE_H264, 3000);
    // The new connection carries frames; the first one seen is the I-frame with its header.
    ExpectFrame(SendUntilSeen(conn, i_frame, second), 3004, true, false, i_frame.HeadHex(0));
}

// StartP2PStreaming calls that no offer follows cannot grow the unit's memory: past the bound the oldest
// configuration goes, and its offer then waits as if none had come.
TEST_F(FacadeTest, FloodOfConfigurationsKeepsOnlyTheNewest) {
    // One more configuration than the cache holds: with a bound of 8, flood0 to flood8 are set and
    // flood0 is dropped.
    const int flood = static_cast<int>(peerconn::SessionCache::kMaxConfigSessions) + 1;
    for (int i = 0; i < flood; ++i) SetConfig("flood" + std::to_string(i), stun_port_);
    const std::string newest = "flood" + std::to_string(flood - 1);
    // flood0's configuration is gone, so its offer is cached as though none had come. The newest
    // session connects and flood0 never does.
    HandleOffer("flood0", webrtc::BrowserOffer("aaaa", "floodviewerpassword01234", {}));
    HandleOffer(newest, webrtc::BrowserOffer("bbbb", "floodviewerpassword56789", {}));
    ASSERT_TRUE(Eventually([&] { return ConnIdOf(newest) != 0; }));
    EXPECT_EQ(ConnIdOf("flood0"), 0);
    EXPECT_EQ(Recorder::Get().LogCount("have not recv stun info, cache it"), 1);
    // The drop is logged once, naming the session and the running total of drops.
    EXPECT_EQ(Recorder::Get().LogCount("STUN configuration dropped for lack of room, session=flood0, 1 dropped"), 1);
}

// The scripted STUN server (tests/peers/stun_server_peer.py) on a free loopback port, and what it saw.
struct StunServer {
    // Passes the key the server verifies with, and "--ipv6" when it should also listen on IPv6.
    // True once the server answers STUN on port within 15 s.
    bool Start(const std::string& key, bool ipv6 = false) {
        std::vector<std::string> argv = {"/usr/bin/python3", testsupport::SourcePath("tests/peers/stun_server_peer.py"),
                                         std::to_string(port), key};
        if (ipv6) argv.push_back("--ipv6");
        return process.Start(argv, dir.File("server.log")) && testsupport::WaitForStunPort(port, 15000);
    }
    std::string Log() const { return testsupport::ReadFile(dir.File("server.log")); }

    testsupport::TempDir dir;
    testsupport::ChildProcess process;
    // Chosen when the object is made, so the port is known before Start.
    int port = testsupport::FreeLoopbackUdpPort();
};

// The device's server-reflexive candidates for session, as signalled ("candidate:... typ srflx ...").
std::vector<std::string> SrflxOf(const std::string& session) {
    // Parses every signal event for a "candidate" field and keeps this session's lines that
    // contain " typ srflx".
    std::vector<std::string> lines;
    for (const Event& e : Recorder::Get().Events("signal")) {
        Json json(cJSON_Parse(e.text.c_str()), cJSON_Delete);
        const std::string line = JsonString(json.get(), "candidate");
        if (e.session == session && line.find(" typ srflx") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// True once the device has signalled an answer for session.
bool Answered(const std::string& session) {
    for (const Event& e : Recorder::Get().Events("signal")) {
        if (e.session == session && e.text.rfind(kAnswerPrefix, 0) == 0) return true;
    }
    return false;
}

// "StunUrl" may name its server: the name is looked up off the unit thread, and the server is asked as if
// it had been given by address.
TEST_F(FacadeTest, StunServerGivenByNameGivesAServerReflexiveCandidate) {
    StunServer server;
    ASSERT_TRUE(server.Start("stunkey-named"));
    // The configuration names "localhost" rather than an address. The server key matches
    // ConfigFor's "stunkey-named".
    SetConfig("named", server.port, "localhost");
    HandleOffer("named", webrtc::BrowserOffer("vwr1", "viewerpassword0123456789", {}));
    ASSERT_TRUE(Eventually([] { return !SrflxOf("named").empty(); })) << server.Log();
    // The reflexive candidate carries the loopback address the server saw. The server log shows
    // the request under "dev-named" and verified.
    EXPECT_NE(SrflxOf("named")[0].find(" 127.0.0.1 "), std::string::npos) << SrflxOf("named")[0];
    EXPECT_NE(server.Log().find(R"("username": "dev-named", "integrity": "valid")"), std::string::npos);
}

// The unit's name lookup, substituted: a name with addresses of both families gives a server for each;
// a name without addresses, or whose lookup hangs, leaves its viewers answered without one, and is logged
// once however many viewers bring it.
TEST_F(FacadeTest, StunServerNamesResolveToBothFamiliesOrFailOnceWithoutHoldingTheOffer) {
    StunServer server;
    ASSERT_TRUE(server.Start("stunkey-dual", true));
    // Holds the substituted lookup for "hangs.test" until the test opens it.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // Shared with the lookup, which captures it by value, so the gate lives as long as any copy of
    // the lookup.
    auto gate = std::make_shared<Gate>();
    // "dual.test" gives one address per family. "hangs.test" blocks on the gate and then gives
    // 127.0.0.1. Any other name, including "nowhere.test", gives no address.
    auto lookup = [gate](const std::string& host) -> std::vector<std::string> {
        if (host == "dual.test") return {"127.0.0.1", "::1"};
        if (host != "hangs.test") return {};
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        return {"127.0.0.1"};
    };
    {
        // A unit built directly with the substituted lookup. The enclosing block destroys it
        // before the final checks of the server log.
        peerconn::webrtcDevUnit unit(Recorder::Callbacks(), 1, 4, peerconn::UnitOptions{lookup, true});
        unit.start();
        const struct {
            const char* session;
            const char* name;
        } viewers[] = {{"dual", "dual.test"}, {"nowhere1", "nowhere.test"}, {"nowhere2", "nowhere.test"},
                       {"hung", "hangs.test"}};
        const auto start = std::chrono::steady_clock::now();
        for (const auto& v : viewers) {
            // Each viewer's configuration and then its offer are pushed straight into the unit's
            // queue, with no facade call in between.
            peerconn::InterMess config(peerconn::comm_stun_info);
            config.config = ConfigFor(v.session, server.port, v.name);
            unit.Push(std::move(config));
            peerconn::InterMess offer(peerconn::comm_signalMsg);
            offer.strMsg = Downstream("offerSdp", v.session, [](cJSON* p) {
                cJSON_AddStringToObject(p, "sdp", webrtc::BrowserOffer("vwr1", "viewerpassword0123456789", {}).c_str());
            });
            unit.Push(std::move(offer));
        }
        // "dual" gets two reflexive candidates, one from the server's IPv4 address and one from
        // its IPv6 address.
        ASSERT_TRUE(Eventually([] { return SrflxOf("dual").size() == 2; })) << server.Log();
        const std::vector<std::string> dual = SrflxOf("dual");
        EXPECT_TRUE(dual[0].find(" ::1 ") != std::string::npos || dual[1].find(" ::1 ") != std::string::npos);
        EXPECT_TRUE(dual[0].find(" 127.0.0.1 ") != std::string::npos || dual[1].find(" 127.0.0.1 ") != std::string::npos);
        // Unresolved names still get answered, just without a reflexive candidate.
        ASSERT_TRUE(Eventually([] { return Answered("nowhere1") && Answered("nowhere2") && Answered("hung"); }));
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("offer with a hung STUN name lookup answered after %lld ms\n", static_cast<long long>(waited.count()));
        // The hung lookup holds its offer until the resolver's time-out, so the wait must last
        // nearly kTimeoutMs.
        EXPECT_GE(waited.count(), peerconn::StunResolver::kTimeoutMs - 100);
        // "nowhere.test" is logged once although two viewers brought it.
        EXPECT_EQ(Recorder::Get().LogCount("STUN server name not resolved (no address within 2000 ms): nowhere.test"), 1);
        EXPECT_EQ(Recorder::Get().LogCount("STUN server name not resolved (no address within 2000 ms): hangs.test"), 1);
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            // The flag is set under the mutex so the waiting lookup cannot miss it between its
            // check and its wait.
            gate->open = true;
        }
        gate->opened.notify_all();
        // The late result from "hangs.test" arrives after the answer was sent. It adds no
        // reflexive candidate to that session or to the two unresolved ones.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the late answer comes and is dropped
        for (const char* session : {"nowhere1", "nowhere2", "hung"}) EXPECT_TRUE(SrflxOf(session).empty()) << session;
    }
    // Once the unit is gone, the server log must show no failed verification and at least one
    // request over IPv6.
    EXPECT_EQ(server.Log().find(R"("integrity": "invalid")"), std::string::npos) << server.Log();
    EXPECT_NE(server.Log().find(R"("family": "ipv6")"), std::string::npos) << server.Log();
}

// Not a FacadeTest, so no init has run. Calls that find no manager return 0 or -1 as listed.
TEST(FacadeWithoutInitTest, EveryCallFindsNoManagerAndDoesNothing) {
    PeerConnConfig config{};
    char text[] = "x";
    EXPECT_EQ(Kor_peerConn_setConfig(1, &config), 0);
    EXPECT_EQ(Kor_peerConn_handleSignalMsg(0, text), 0);
    EXPECT_EQ(Kor_peerConn_getConnectType(1), -1);
    EXPECT_EQ(Kor_peerConn_getPeerIp(1, text), -1);
    EXPECT_EQ(Kor_peerConn_close(1, 0), 0);
    EXPECT_EQ(Kor_peerConn_exit(), 0);
    // A null configuration is rejected with -1, while an empty one without a manager returned 0.
    EXPECT_EQ(Kor_peerConn_setConfig(1, nullptr), -1);
    EXPECT_EQ(Kor_peerConn_sendFrame(1, 0, nullptr), -1);
    // An init with null callbacks fails, so this test leaves no manager behind.
    EXPECT_EQ(Kor_peerConn_init(text, nullptr, 0, 1, 4), -1);
}

}  // namespace
}  // namespace peerconn_test
