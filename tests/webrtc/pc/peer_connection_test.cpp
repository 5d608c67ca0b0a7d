// Peer connections against real peers on loopback: an independent ICE agent (aioice), coturn, a scripted
// STUN server and a scripted ICE peer that reads and writes text inside checks.
#include "pc/peer_connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "eventually.h"
#include "net.h"
#include "pc/peer_connection_factory.h"
#include "pc_harness.h"
#include "peer_control.h"
#include "peers.h"
#include "process.h"
#include "sdp/answer.h"
#include "thread_usage.h"

namespace webrtc {
namespace {

using testsupport::ChildProcess;
using testsupport::SourcePath;
using testsupport::TempDir;

constexpr int kPeerTimeoutMs = 20000;

// A scripted peer (tests/peers/NAME) controlled over a loopback TCP port.
struct ScriptedPeer {
    bool Start(const std::string& script, const std::string& option = "") {
        port = testsupport::FreeLoopbackPort();
        std::vector<std::string> argv = {"/usr/bin/python3", SourcePath("tests/peers/" + script), std::to_string(port)};
        if (!option.empty()) argv.push_back(option);
        if (!process.Start(argv, dir.File("peer.log"))) {
            return false;
        }
        if (!testsupport::WaitForTcpPort(port, 15000)) return false;
        control = std::make_unique<PeerControl>(port);
        return control->connected();
    }
    std::string Log() const { return testsupport::ReadFile(dir.File("peer.log")); }
    TempDir dir;
    ChildProcess process;
    int port = 0;
    std::unique_ptr<PeerControl> control;
};

class PeerConnectionTest : public ::testing::Test {
protected:
    PeerConnectionTest() { factory_.SetSendStreamFactory(RecordingStreams(record_)); }

    // Offers from the viewer peer's ICE parameters (candidates in the offer, or trickled afterwards),
    // answers, and hands the answer to the peer.
    void Connect(ScriptedPeer& peer, PeerConnection& pc, RecordingObserver& observer, bool trickle) {
        Json offer = peer.control->Read(kPeerTimeoutMs);
        ASSERT_TRUE(offer) << peer.Log();
        std::vector<std::string> candidates = JsonStrings(offer.get(), "candidates");
        ASSERT_FALSE(candidates.empty());
        std::string sdp = BrowserOffer(JsonString(offer.get(), "ufrag"), JsonString(offer.get(), "pwd"),
                                       trickle ? std::vector<std::string>{} : candidates);
        std::string error;
        ASSERT_TRUE(Negotiate(factory_, pc, observer, sdp, &error)) << error;
        for (const std::string& line : trickle ? candidates : std::vector<std::string>{}) {
            auto candidate = IceCandidate::Create("0", 0, line, &error);
            ASSERT_TRUE(candidate) << error;
            EXPECT_TRUE(pc.AddIceCandidate(candidate.get()));
        }
        ASSERT_TRUE(peer.control->Send(IceParameters(pc.local_ice_ufrag(), pc.local_ice_pwd(), observer.candidates).get()));
        ASSERT_TRUE(peer.control->WaitEvent("connected", kPeerTimeoutMs)) << peer.Log();
        ASSERT_TRUE(Pump(factory_, [&] { return observer.Count(IceConnectionState::kConnected) > 0; }));
    }

    // A peer connection with one video stream, connected to the scripted peer.
    std::shared_ptr<PeerConnection> Connected(ScriptedPeer& peer, RecordingObserver& observer, bool trickle,
                                              const RtcConfiguration& config = LoopbackConfig()) {
        auto pc = factory_.CreatePeerConnection(config, &observer);
        AddVideoStream(factory_, *pc);
        Connect(peer, *pc, observer, trickle);
        return pc;
    }

    std::shared_ptr<StreamRecord> record_ = std::make_shared<StreamRecord>();
    PeerConnectionFactory factory_;
    LogLines log_;
};

// A peer connection that applied a browser offer without candidates and gathered its own.
std::shared_ptr<PeerConnection> Gathered(PeerConnectionFactory& factory, const RtcConfiguration& config,
                                         RecordingObserver& observer) {
    auto pc = factory.CreatePeerConnection(config, &observer);
    AddVideoStream(factory, *pc);
    std::string error;
    EXPECT_TRUE(Negotiate(factory, *pc, observer, BrowserOffer("abcd", "abcdefghijklmnopqrstuvwx", {}), &error)) << error;
    return pc;
}

// Sends {"cmd": cmd, key: value} to a scripted peer.
bool Command(PeerControl& control, const char* cmd, const char* key, const std::string& value) {
    Json object(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(object.get(), "cmd", cmd);
    cJSON_AddStringToObject(object.get(), key, value.c_str());
    return control.Send(object.get());
}

// A browser's certificate fingerprint, as an offer carries it.
const char kFingerprint[] =
    "a=fingerprint:sha-256 7F:F4:EA:8E:F5:1A:A7:07:BD:B9:84:6F:FA:E5:5D:B2:ED:CD:C1:9A:64:A9:AB:0D:8E:1A:96:29:AC:"
    "E1:A5:6B\r\n";

// A browser's offer carries a certificate fingerprint: the answer carries the device's and its DTLS role, and
// until DTLS has keyed SRTP the path has no send stream. An offer without one gets the native answer.
TEST_F(PeerConnectionTest, TheOffersFingerprintChoosesTheMediaPathAndTheAnswersDtlsLines) {
    struct Case {
        const char* offer_setup;  // null: no fingerprint either
        MediaPath path;
        const char* log;
        const char* answer_setup;  // null: the answer has no DTLS lines
        size_t streams;
    };
    const Case cases[] = {
        {nullptr, MediaPath::kNative, "media path: native", nullptr, 1},
        {"actpass", MediaPath::kStandard, "media path: standard (DTLS-SRTP)", "active", 0},
        {"active", MediaPath::kStandard, "media path: standard (DTLS-SRTP)", "passive", 0},
    };
    for (const Case& c : cases) {
        std::shared_ptr<StreamRecord> record = std::make_shared<StreamRecord>();
        factory_.SetSendStreamFactory(RecordingStreams(record));
        RecordingObserver observer;
        auto pc = factory_.CreatePeerConnection(LoopbackConfig(), &observer);
        AddVideoStream(factory_, *pc);
        std::string offer = BrowserOffer("abcd", "abcdefghijklmnopqrstuvwx", {});
        if (c.offer_setup) offer.insert(offer.find("a=mid:0\r\n"), std::string(kFingerprint) + "a=setup:" + c.offer_setup + "\r\n");
        EXPECT_EQ(pc->media_path(), MediaPath::kNative);
        // Asked for before any stream exists: kept for the stream made later.
        EXPECT_FALSE(pc->SetStorePacketsStatus(0, true, 1000));
        std::string error, answer;
        ASSERT_TRUE(Negotiate(factory_, *pc, observer, offer, &error)) << error;
        EXPECT_EQ(pc->media_path(), c.path);
        EXPECT_TRUE(log_.Has(c.log)) << c.log;
        observer.answer->ToString(&answer);
        Sdp parsed;
        ASSERT_TRUE(ParseSdp(answer, &parsed, &error)) << error;
        const SdpMediaSection& video = parsed.media[0];
        EXPECT_EQ(video.setup, c.answer_setup ? c.answer_setup : "");
        EXPECT_EQ(video.fingerprint.algorithm, c.answer_setup ? "sha-256" : "");
        EXPECT_EQ(video.fingerprint.digest.size(), c.answer_setup ? 32u : 0u);
        std::lock_guard<std::mutex> lock(record->mutex);
        EXPECT_EQ(record->configs.size(), c.streams) << c.log;
        EXPECT_EQ(record->store.size(), c.streams) << c.log;
        for (const auto& store : record->store) EXPECT_EQ(store, std::make_pair(true, uint16_t{1000}));
    }
    // No DTLS role is left for the device, so the offer is refused.
    RecordingObserver observer;
    auto pc = factory_.CreatePeerConnection(LoopbackConfig(), &observer);
    std::string offer = BrowserOffer("abcd", "abcdefghijklmnopqrstuvwx", {}), error;
    offer.insert(offer.find("a=mid:0\r\n"), std::string(kFingerprint) + "a=setup:holdconn\r\n");
    EXPECT_FALSE(pc->SetRemoteDescription(SessionDescription::Create("offer", offer, &error), &error));
    EXPECT_EQ(error, "the offer's a=setup:holdconn leaves the device no DTLS role");
}

// A browser offering H.264 only in packetization-mode 0 still gets an answer naming a type, but RFC 6184
// mode 1 packets cannot go to it: the log says so and no video is sent. The native format has no such need.
TEST_F(PeerConnectionTest, ABrowserWithoutAFittingFormatIsToldWhyAndGetsNoVideo) {
    std::string offer = BrowserOffer("abcd", "abcdefghijklmnopqrstuvwx", {});
    for (size_t at; (at = offer.find("packetization-mode=1")) != std::string::npos;) offer[at + 19] = '0';
    const char kWhy[] =
        "the browser offers no H.264 format with packetization-mode 1 for the camera's Constrained Baseline stream; "
        "the answer names payload type 102 and no video is sent";
    for (bool browser : {false, true}) {
        RecordingObserver observer;
        auto pc = factory_.CreatePeerConnection(LoopbackConfig(), &observer);
        std::string sdp = offer, error, answer;
        if (browser) sdp.insert(sdp.find("a=mid:0\r\n"), std::string(kFingerprint) + "a=setup:actpass\r\n");
        ASSERT_TRUE(Negotiate(factory_, *pc, observer, sdp, &error)) << error;
        observer.answer->ToString(&answer);
        EXPECT_NE(answer.find("a=rtpmap:102 H264/90000"), std::string::npos) << answer;
        EXPECT_EQ(log_.Has(kWhy), browser);
    }
}

// An ICE-only viewer whose offer carries a fingerprint never answers DTLS: the connection is never
// reported as connected (the owner's connect time-out drops such a viewer), and it fails once the
// handshake's retransmissions are spent.
TEST_F(PeerConnectionTest, AViewerThatNeverFinishesDtlsIsNotConnectedAndThenFails) {
    ScriptedPeer viewer;
    ASSERT_TRUE(viewer.Start("ice_viewer_peer.py"));
    Json offer = viewer.control->Read(kPeerTimeoutMs);
    ASSERT_TRUE(offer) << viewer.Log();
    std::string sdp = BrowserOffer(JsonString(offer.get(), "ufrag"), JsonString(offer.get(), "pwd"),
                                   JsonStrings(offer.get(), "candidates"));
    sdp.insert(sdp.find("a=mid:0\r\n"), std::string(kFingerprint) + "a=setup:actpass\r\n");
    RecordingObserver observer;
    auto pc = factory_.CreatePeerConnection(LoopbackConfig(), &observer);
    AddVideoStream(factory_, *pc);
    std::string error;
    ASSERT_TRUE(Negotiate(factory_, *pc, observer, sdp, &error)) << error;
    ASSERT_TRUE(viewer.control->Send(IceParameters(pc->local_ice_ufrag(), pc->local_ice_pwd(), observer.candidates).get()));
    ASSERT_TRUE(viewer.control->WaitEvent("connected", kPeerTimeoutMs)) << viewer.Log();
    ASSERT_TRUE(Pump(factory_, [&] { return observer.Count(IceConnectionState::kFailed) > 0; }, 30000));
    EXPECT_EQ(observer.Count(IceConnectionState::kConnected), 0);
    EXPECT_TRUE(log_.Has("DTLS handshake failed: SSL - The operation timed out"));
    std::lock_guard<std::mutex> lock(record_->mutex);
    EXPECT_TRUE(record_->configs.empty());
}

TEST_F(PeerConnectionTest, IndependentIceAgentConnectsWithOurAnswerAndVanishingDisconnectsAfter20s) {
    ScriptedPeer viewer;
    ASSERT_TRUE(viewer.Start("ice_viewer_peer.py"));
    RecordingObserver observer;
    std::shared_ptr<PeerConnection> pc;
    ASSERT_NO_FATAL_FAILURE(pc = Connected(viewer, observer, false));
    EXPECT_EQ(observer.Count(IceConnectionState::kConnected), 1);
    for (const std::string& mid : observer.mids) EXPECT_EQ(mid, "0");
    char type[32] = {0};
    ASSERT_TRUE(pc->GetICEType(type));
    EXPECT_STREQ(type, "local");  // the viewer's host candidate from the offer

    // The media path was wired with the negotiated values.
    Sdp offer;
    std::string error;
    ASSERT_TRUE(ParseSdp(BrowserOffer("abcd", "abcdefghijklmnopqrstuvwx", {}), &offer, &error));
    VideoSelection video;
    ASSERT_TRUE(SelectVideo(offer, &video, &error));
    std::string answer;
    observer.answer->ToString(&answer);
    {
        std::lock_guard<std::mutex> lock(record_->mutex);
        ASSERT_EQ(record_->configs.size(), 1u);
        const SendStreamConfig& config = record_->configs[0];
        EXPECT_EQ(config.channel, 0);
        EXPECT_EQ(config.payload_type, video.payload_type);
        EXPECT_EQ(config.rtx_payload_type, video.rtx_payload_type);
        EXPECT_NE(answer.find("a=ssrc-group:FID " + std::to_string(config.ssrc) + " " + std::to_string(config.rtx_ssrc)),
                  std::string::npos);
        EXPECT_EQ(std::string(config.key.begin(), config.key.end()), pc->local_ice_pwd().substr(0, 16));
        EXPECT_EQ(record_->ready, std::vector<bool>{true});
        EXPECT_NE(record_->env.network, nullptr);
        EXPECT_NE(record_->env.transport, nullptr);
    }
    // RTCP from the viewer reaches the stream; RTP from it does not.
    for (const char* hex : {"80c90001deadbeef", "8060000100000001deadbeef"}) {
        ASSERT_TRUE(Command(*viewer.control, "send", "hex", hex));
        ASSERT_TRUE(viewer.control->WaitEvent("sent", kPeerTimeoutMs));
    }
    ASSERT_TRUE(Pump(factory_, [&] {
        std::lock_guard<std::mutex> lock(record_->mutex);
        return record_->rtcp_packets == 1;
    }));
    // Frames and store switches go to the stream of their channel only.
    uint8_t frame[100] = {0};
    EncodedImage image;
    image._buffer = frame;
    image._length = sizeof(frame);
    EXPECT_TRUE(pc->OnEncodedImage(0, &image));
    EXPECT_FALSE(pc->OnEncodedImage(1, &image));
    EXPECT_TRUE(pc->SetStorePacketsStatus(0, true, 300));
    EXPECT_FALSE(pc->SetStorePacketsStatus(1, true, 300));
    {
        std::lock_guard<std::mutex> lock(record_->mutex);
        EXPECT_EQ(record_->images, std::vector<int>{100});
        EXPECT_EQ(record_->store, (std::vector<std::pair<bool, uint16_t>>{{true, 300}}));
    }

    auto vanished = std::chrono::steady_clock::now();
    viewer.process.Kill();
    ASSERT_TRUE(Pump(factory_, [&] { return observer.Count(IceConnectionState::kDisconnected) == 1; }, 25000));
    // A silence of 15 s (a Wi-Fi hand-over) is outlived; its last word came before the kill.
    EXPECT_GE(std::chrono::steady_clock::now() - vanished, std::chrono::seconds(15));
    EXPECT_LE(std::chrono::steady_clock::now() - vanished, std::chrono::seconds(21));
    EXPECT_EQ(observer.Count(IceConnectionState::kConnected), 1);

    // A new peer connection after that works, with candidates trickled after the offer.
    pc.reset();
    ScriptedPeer second;
    ASSERT_TRUE(second.Start("ice_viewer_peer.py"));
    RecordingObserver observer2;
    std::shared_ptr<PeerConnection> pc2;
    ASSERT_NO_FATAL_FAILURE(pc2 = Connected(second, observer2, true));
    EXPECT_EQ(observer2.Count(IceConnectionState::kConnected), 1);
    std::lock_guard<std::mutex> lock(record_->mutex);
    EXPECT_EQ(record_->ready, (std::vector<bool>{true, false, true}));  // the first closed with its connection
}

TEST_F(PeerConnectionTest, TextTravelsBothWaysInsideConnectivityChecks) {
    ScriptedPeer viewer;
    ASSERT_TRUE(viewer.Start("stun_text_peer.py"));
    RecordingObserver observer;
    std::shared_ptr<PeerConnection> pc;
    ASSERT_NO_FATAL_FAILURE(pc = Connected(viewer, observer, false));

    ASSERT_TRUE(Command(*viewer.control, "send_text", "text", "{\"messageType\":\"startStreaming\"}"));
    ASSERT_TRUE(Pump(factory_, [&] { return !observer.texts.empty(); }));
    EXPECT_EQ(observer.texts, std::vector<std::string>{"{\"messageType\":\"startStreaming\"}"});
    EXPECT_TRUE(log_.Has("extra data, {\"messageType\":\"startStreaming\"}"));
    Json answered = viewer.control->WaitEvent("text_answered", kPeerTimeoutMs);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(answered.get(), "success")));

    pc->SendStunMessage("device says hello");
    Json text = viewer.control->WaitEvent("text", kPeerTimeoutMs);
    ASSERT_TRUE(text) << viewer.Log();
    EXPECT_EQ(JsonString(text.get(), "text"), "device says hello");
    EXPECT_EQ(JsonString(text.get(), "integrity"), "valid");
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(text.get(), "fingerprint")));
    EXPECT_EQ(JsonString(text.get(), "username"), "txtp:" + pc->local_ice_ufrag());
}

TEST_F(PeerConnectionTest, TextsWaitingForABusySignallingThreadAreBounded) {
    ScriptedPeer viewer;
    ASSERT_TRUE(viewer.Start("stun_text_peer.py"));
    RecordingObserver observer;
    std::shared_ptr<PeerConnection> pc;
    ASSERT_NO_FATAL_FAILURE(pc = Connected(viewer, observer, false));
    // The signalling thread does not run while 100 texts arrive; each is still answered as a check.
    Json send(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(send.get(), "cmd", "send_text");
    cJSON_AddStringToObject(send.get(), "text", "flood");
    cJSON_AddNumberToObject(send.get(), "count", 100);
    ASSERT_TRUE(viewer.control->Send(send.get()));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(viewer.control->WaitEvent("text_answered", kPeerTimeoutMs)) << i;
    Pump(factory_, [] { return false; }, 300);
    EXPECT_EQ(observer.texts.size(), 64u);
}

bool Ipv6LoopbackUsable() {
    int fd = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool usable = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    if (fd >= 0) close(fd);
    return usable;
}

TEST_F(PeerConnectionTest, ConnectsOverIpv6LoopbackAndReportsIpv6AsTheIceType) {
    if (!Ipv6LoopbackUsable()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    ScriptedPeer viewer;
    ASSERT_TRUE(viewer.Start("stun_text_peer.py", "ipv6"));
    RtcConfiguration config = LoopbackConfig();
    config.allowed_host_addresses = {"127.0.0.1", "::1"};
    RecordingObserver observer;
    std::shared_ptr<PeerConnection> pc;
    ASSERT_NO_FATAL_FAILURE(pc = Connected(viewer, observer, true, config));
    char type[32] = {0};
    ASSERT_TRUE(pc->GetICEType(type));
    EXPECT_STREQ(type, "ipv6");
}

TEST_F(PeerConnectionTest, CoturnOnLoopbackGivesAServerReflexiveCandidateAndRestrictsHostsByDefault) {
    testsupport::CoturnPeer coturn;
    ASSERT_TRUE(coturn.Start());
    RtcConfiguration config;  // nothing but the server: loopback must follow from it
    config.ice_servers = {"stun:127.0.0.1:" + std::to_string(coturn.port())};
    config.stun_username = "dev-s1";
    config.stun_password = "k";
    RecordingObserver observer;
    auto pc = Gathered(factory_, config, observer);
    std::string error;
    bool srflx = false;
    for (const std::string& line : observer.candidates) {
        Candidate c;
        ASSERT_TRUE(ParseCandidateLine(line, &c, &error)) << line;
        SocketAddress address;
        ASSERT_TRUE(SocketAddress::Parse(c.address, c.port, &address));
        EXPECT_TRUE(address.IsLoopback()) << line;
        EXPECT_EQ(c.protocol, "udp");
        if (c.type == CandidateType::kServerReflexive) {
            srflx = true;
            EXPECT_EQ(c.related_address, "127.0.0.1") << line;
        }
    }
    EXPECT_TRUE(srflx);
    // Candidates outside loopback are refused under that default.
    auto outside = IceCandidate::Create("0", 0, "candidate:1 1 udp 2130706431 192.0.2.1 5000 typ host", &error);
    EXPECT_FALSE(pc->AddIceCandidate(outside.get()));
}

bool UdpPortFree(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    return free;
}

// What the scripted STUN server saw in the first request of a peer connection told to use it.
Json FirstServerRequest(PeerConnectionFactory& factory, int port) {
    TempDir dir;
    ChildProcess server;
    EXPECT_TRUE(server.Start({"/usr/bin/python3", SourcePath("tests/peers/stun_server_peer.py"), std::to_string(port),
                              "session-key"},
                             dir.File("server.log")));
    EXPECT_TRUE(testsupport::WaitForStunPort(port, 15000));
    RtcConfiguration config = LoopbackConfig();
    config.ice_servers = {"stun:127.0.0.1:" + std::to_string(port)};
    config.stun_username = "dev-session42";
    config.stun_password = "session-key";
    RecordingObserver observer;
    auto pc = Gathered(factory, config, observer);
    // The first line is the readiness probe's request.
    std::string log = testsupport::ReadFile(dir.File("server.log"));
    size_t last = log.rfind("{\"event\": \"request\"");
    return Json(last == std::string::npos ? nullptr : cJSON_Parse(log.substr(last).c_str()), cJSON_Delete);
}

TEST_F(PeerConnectionTest, StunServerRequestsCarryTheSessionCredentialsExceptToPort9100) {
    Json request = FirstServerRequest(factory_, testsupport::FreeLoopbackUdpPort());
    ASSERT_TRUE(request);
    EXPECT_EQ(JsonString(request.get(), "username"), "dev-session42");
    EXPECT_EQ(JsonString(request.get(), "integrity"), "valid");
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(request.get(), "fingerprint")));

    constexpr int kNoCredentialsPort = 9100;
    if (!UdpPortFree(kNoCredentialsPort)) GTEST_SKIP() << "127.0.0.1:9100 is busy; the no-credentials case needs it";
    request = FirstServerRequest(factory_, kNoCredentialsPort);
    ASSERT_TRUE(request);
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(request.get(), "username")));
    EXPECT_EQ(JsonString(request.get(), "integrity"), "absent");
}

size_t Entries(const char* dir) { return testsupport::FileNames(dir).size(); }

TEST(PeerConnectionLifetime, LeavesNoThreadOrDescriptorBehindWhicheverGoesFirst) {
    // A sanitizer runtime starts its own thread with the process's first thread: count after one.
    std::make_unique<PeerConnectionFactory>().reset();
    const std::vector<std::string> threads = testsupport::ThreadIds();
    const size_t fds = Entries("/proc/self/fd");
    for (bool factory_first : {true, false}) {
        auto factory = std::make_unique<PeerConnectionFactory>();
        RecordingObserver observer;
        auto pc = Gathered(*factory, LoopbackConfig(), observer);
        if (factory_first) {
            factory.reset();  // the connection keeps the network thread until it goes
            pc.reset();
        } else {
            pc.reset();
            factory.reset();
        }
        // Joined threads may be listed a moment longer.
        EXPECT_TRUE(testsupport::Eventually([&] { return testsupport::ThreadsStartedSince(threads).empty(); }))
            << factory_first;
        EXPECT_EQ(Entries("/proc/self/fd"), fds) << factory_first;
    }
}

}  // namespace
}  // namespace webrtc
