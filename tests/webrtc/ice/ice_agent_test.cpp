/*
 * Drives one IceAgent with hand-built STUN messages on a manual clock, recording what it sends and
 * what it reports. The fixture owns the clock, a sender that parses every outgoing datagram into a
 * StunMessage, and an observer. Make rebuilds the agent from a config. Most tests call
 * StartWithViewer first, then Deliver packets and Advance time, which runs Process every 10 ms,
 * while AnswerChecks plays the viewer answering the agent's checks. The tests cover answering and
 * authenticating checks, nomination and connection states, the allowed-address filter, text
 * carried in SOFTWARE, timing under silence, and gathering from STUN servers.
 */
#include "ice/ice_agent.h"

#include <gtest/gtest.h>

#include <set>

#include "base/byte_io.h"
#include "stun/hmac_sha1.h"
#include "stun/stun_message.h"

namespace webrtc {
namespace {

// Time starts at 1000 ms and moves only when a test adds to now_ms; NowUs is derived from it.
class ManualClock : public Clock {
public:
    int64_t NowMs() const override { return now_ms; }
    int64_t NowUs() const override { return now_ms * 1000; }
    int64_t now_ms = 1000;
};

struct Sent {
    int socket_id;
    SocketAddress to;
    std::vector<uint8_t> bytes;
    StunMessage msg;
};

class RecordingSender : public IceSocketSender {
public:
    // Every datagram is kept with its parsed form; when parsing fails, as for media bytes, msg
    // stays default and the failure is ignored.
    bool SendTo(int socket_id, const SocketAddress& to, const uint8_t* data, size_t len) override {
        Sent sent{socket_id, to, std::vector<uint8_t>(data, data + len), {}};
        std::string error;
        ParseStunMessage(data, len, &sent.msg, &error);
        sent_.push_back(std::move(sent));
        return true;
    }
    // Returns and clears what was sent, so each check sees only what followed the previous Take.
    std::vector<Sent> Take() { return std::exchange(sent_, {}); }

private:
    std::vector<Sent> sent_;
};

class RecordingObserver : public IceAgentObserver {
public:
    void OnIceStateChange(IceConnectionState state) override { states.push_back(state); }
    void OnLocalCandidate(const Candidate& candidate) override { candidates.push_back(candidate); }
    void OnGatheringDone() override { ++gathering_done; }
    void OnStunText(const std::string& text) override { texts.push_back(text); }
    std::vector<IceConnectionState> states;
    std::vector<Candidate> candidates;
    int gathering_done = 0;
    std::vector<std::string> texts;
};

SocketAddress Addr(const char* ip, uint16_t port) {
    SocketAddress address;
    SocketAddress::Parse(ip, port, &address);
    return address;
}

// 2130706431 is CandidatePriority(kHost, 65535, 1), the priority of a host candidate.
Candidate RemoteHost(const char* ip, uint16_t port, uint32_t priority = 2130706431) {
    Candidate c;
    c.address = ip;
    c.port = port;
    c.priority = priority;
    return c;
}

constexpr char kLocalUfrag[] = "devU";
constexpr char kLocalPwd[] = "devicepassword0123456789";

// A check carrying a comprehension-required attribute unknown to the agent (type 0x0033), with a valid
// MESSAGE-INTEGRITY over it (RFC 5389 15.4).
std::vector<uint8_t> CheckWithUnknownAttribute(const std::string& username) {
    StunMessage m;
    m.username = username;
    std::vector<uint8_t> bytes = SerializeStunMessage(m, "", false);
    const uint8_t unknown[] = {0x00, 0x33, 0x00, 0x04, 1, 2, 3, 4};
    // Type 0x0033 is below 0x8000, which makes the attribute comprehension-required.
    bytes.insert(bytes.end(), unknown, unknown + sizeof(unknown));
    // The header length must already count the 24-byte MESSAGE-INTEGRITY (4-byte header plus
    // 20-byte HMAC) when the HMAC is computed, so it is patched before hashing.
    StoreU16(bytes.data() + 2, static_cast<uint16_t>(bytes.size() - kStunHeaderSize + 24));
    auto mac = HmacSha1(kLocalPwd, {std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
    // Type 0x0008 is MESSAGE-INTEGRITY, and its length 0x14 is 20.
    const uint8_t header[] = {0x00, 0x08, 0x00, 0x14};
    bytes.insert(bytes.end(), header, header + sizeof(header));
    bytes.insert(bytes.end(), mac.begin(), mac.end());
    return bytes;
}
constexpr char kRemoteUfrag[] = "view";
constexpr char kRemotePwd[] = "viewerpassword0123456789";

class IceAgentTest : public ::testing::Test {
protected:
    // Every test starts from a default config; tests that need STUN servers call Make again.
    void SetUp() override { Make(IceAgentConfig{}); }

    void Make(IceAgentConfig config) {
        config.local_ufrag = kLocalUfrag;
        config.local_pwd = kLocalPwd;
        // Unless a test sets its own filter, only loopback addresses are allowed, which host_ and
        // viewer_ are.
        if (!config.remote_allowed) config.remote_allowed = [](const SocketAddress& a) { return a.IsLoopback(); };
        agent_ = std::make_unique<IceAgent>(config, &clock_, &sender_, &observer_);
    }

    void StartWithViewer() {
        // One host socket, id 0, at host_; the remote credentials let the agent sign its checks to
        // the viewer and verify the viewer's answers.
        agent_->StartGathering({HostSocket{0, host_}});
        agent_->SetRemoteCredentials(kRemoteUfrag, kRemotePwd);
        // Drops what gathering sent, so later Takes start from nothing.
        sender_.Take();
    }

    // A check from the controlling viewer, as RFC 8445 7.2.2 builds it.
    std::vector<uint8_t> ViewerCheck(bool use_candidate, std::optional<std::string> software = std::nullopt,
                                     std::string key = kLocalPwd) {
        StunMessage m;
        // Every byte of the ID is the same counter value, so each call makes a new transaction.
        m.transaction_id.fill(static_cast<uint8_t>(++tid_));
        // USERNAME names the receiver's ufrag first, so the agent's own leads here.
        m.username = std::string(kLocalUfrag) + ":" + kRemoteUfrag;
        m.priority = 1845501695;
        m.ice_controlling = 42;
        m.use_candidate = use_candidate;
        m.software = std::move(software);
        // Signed with the agent's password unless a test passes another key.
        return SerializeStunMessage(m, key, true);
    }

    void Deliver(const SocketAddress& from, const std::vector<uint8_t>& bytes) {
        agent_->OnStunPacket(0, from, bytes.data(), bytes.size());
    }

    // Answers every request the agent sent to the viewer with a success response.
    void AnswerChecks(const SocketAddress& viewer) {
        // Take also discards everything else that was sent, including the agent's answers.
        for (const Sent& s : sender_.Take()) {
            if (s.msg.type != kBindingRequest || s.to != viewer) continue;
            StunMessage r;
            r.type = kBindingSuccess;
            r.transaction_id = s.msg.transaction_id;
            // Each answer reports host_ as the mapped address and is signed with the viewer's
            // password, which the agent checks against its remote credentials.
            r.mapped_address = host_;
            Deliver(viewer, SerializeStunMessage(r, kRemotePwd, true));
        }
    }

    void Advance(int64_t ms) {
        // Moves in 10 ms steps with one Process call each; a span that is not a multiple of 10 is
        // rounded up, e.g. Advance(15) runs two steps, 20 ms.
        for (int64_t t = 0; t < ms; t += 10) {
            clock_.now_ms += 10;
            agent_->Process();
        }
    }

    void Connect(const SocketAddress& viewer) {
        // A nominating check, then one Ta for pending checks to go out, then answers to them;
        // together these connect the pair.
        Deliver(viewer, ViewerCheck(true));
        Advance(IceAgent::kTaMs);
        AnswerChecks(viewer);
    }

    ManualClock clock_;
    RecordingSender sender_;
    RecordingObserver observer_;
    std::unique_ptr<IceAgent> agent_;
    // Both are on loopback, so the default filter allows them.
    SocketAddress host_ = Addr("127.0.0.1", 40000);
    SocketAddress viewer_ = Addr("127.0.0.1", 50000);
    int tid_ = 0;
};

TEST_F(IceAgentTest, AnswersAViewerCheckAndLearnsItsAddressAsPeerReflexive) {
    StartWithViewer();
    ASSERT_EQ(observer_.candidates.size(), 1u);
    EXPECT_EQ(observer_.candidates[0].type, CandidateType::kHost);
    EXPECT_EQ(observer_.candidates[0].port, 40000);

    std::vector<uint8_t> check = ViewerCheck(false);
    Deliver(viewer_, check);
    std::vector<Sent> sent = sender_.Take();
    ASSERT_EQ(sent.size(), 2u);  // the answer, then at once the triggered check
    EXPECT_EQ(sent[0].to, viewer_);
    EXPECT_EQ(sent[0].msg.type, kBindingSuccess);
    // The answer tells the viewer the address it was seen from.
    EXPECT_EQ(sent[0].msg.mapped_address, viewer_);
    // Answers to the viewer's checks are signed with the agent's own password; its checks to the
    // viewer, further down, with the viewer's.
    EXPECT_TRUE(VerifyStunIntegrity(sent[0].bytes.data(), sent[0].bytes.size(), sent[0].msg, kLocalPwd));
    EXPECT_TRUE(sent[0].msg.has_fingerprint);
    // The viewer's address was never signalled as a candidate, so the agent learnt it from the
    // check, which makes it peer-reflexive.
    EXPECT_EQ(agent_->RemoteIceType(), "prflx");

    // The triggered check goes back to the learnt address, as the controlled agent.
    sent.erase(sent.begin());
    EXPECT_EQ(sent[0].to, viewer_);
    EXPECT_EQ(sent[0].msg.username, std::string(kRemoteUfrag) + ":" + kLocalUfrag);
    EXPECT_TRUE(sent[0].msg.ice_controlled);
    // Only the controlling side nominates.
    EXPECT_FALSE(sent[0].msg.use_candidate);
    EXPECT_TRUE(sent[0].msg.priority);
    EXPECT_TRUE(VerifyStunIntegrity(sent[0].bytes.data(), sent[0].bytes.size(), sent[0].msg, kRemotePwd));
}

TEST_F(IceAgentTest, NominationBeforeOurCheckSucceedsConnectsOnceItDoes) {
    StartWithViewer();
    Deliver(viewer_, ViewerCheck(true));
    // A nomination alone does not connect: the state stays checking until the agent's own check on
    // that pair succeeds.
    EXPECT_EQ(observer_.states, std::vector<IceConnectionState>{IceConnectionState::kChecking});
    Advance(IceAgent::kTaMs);
    AnswerChecks(viewer_);
    Deliver(viewer_, ViewerCheck(true));  // repeated nominations change nothing
    EXPECT_EQ(observer_.states,
              (std::vector<IceConnectionState>{IceConnectionState::kChecking, IceConnectionState::kConnected}));
    uint8_t media[] = {0x80, 0x60, 0, 1};
    // The bytes are only forwarded, to the selected pair's address.
    EXPECT_TRUE(agent_->SendOnSelectedPair(media, sizeof(media)));
    EXPECT_EQ(sender_.Take().back().to, viewer_);
}

TEST_F(IceAgentTest, CompletesWhenTheViewerHasNoMoreCandidatesAndChecksAreDone) {
    StartWithViewer();
    // Signalled at the viewer's address, so the remote type is the host's connection-type name,
    // local, not prflx.
    ASSERT_TRUE(agent_->AddRemoteCandidate(RemoteHost("127.0.0.1", 50000)));
    // With no more remote candidates to come, the agent can go on to completed once its checks are
    // done.
    agent_->SetRemoteGatheringDone();
    Connect(viewer_);
    // "connected" is reported on the way, as owners wait for it.
    EXPECT_EQ(observer_.states, (std::vector<IceConnectionState>{IceConnectionState::kChecking, IceConnectionState::kConnected,
                                                                 IceConnectionState::kCompleted}));
    EXPECT_EQ(agent_->RemoteIceType(), "local");
}

TEST_F(IceAgentTest, RefusesChecksThatDoNotAuthenticate) {
    StartWithViewer();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
    };
    StunMessage no_user;
    no_user.transaction_id.fill(9);
    StunMessage controlled;
    controlled.username = std::string(kLocalUfrag) + ":" + kRemoteUfrag;
    controlled.ice_controlled = 7;
    // 400 for a request without USERNAME, 401 for a bad MESSAGE-INTEGRITY, 487 for a role conflict
    // since the agent is controlled too, and 420 for the unknown required attribute.
    const Case cases[] = {
        {"no credentials", SerializeStunMessage(no_user, "", true), 400},
        {"wrong password", ViewerCheck(true, std::nullopt, "not the password"), 401},
        {"both think they are controlled", SerializeStunMessage(controlled, kLocalPwd, true), 487},
        {"unknown required attribute", CheckWithUnknownAttribute(std::string(kLocalUfrag) + ":" + kRemoteUfrag), 420},
    };
    for (const Case& c : cases) {
        Deliver(viewer_, c.bytes);
        std::vector<Sent> sent = sender_.Take();
        // Exactly one error response per bad check, and no triggered check follows it.
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].msg.type, kBindingError) << c.name;
        ASSERT_TRUE(sent[0].msg.error) << c.name;
        EXPECT_EQ(sent[0].msg.error->code, c.code) << c.name;
    }
    // None of them starts checking or teaches the agent the viewer's address.
    EXPECT_TRUE(observer_.states.empty());
    EXPECT_EQ(agent_->RemoteIceType(), "");
}

TEST_F(IceAgentTest, NeverSendsOutsideTheAllowedAddresses) {
    StartWithViewer();
    EXPECT_FALSE(agent_->AddRemoteCandidate(RemoteHost("192.0.2.7", 5000)));
    Candidate tcp = RemoteHost("127.0.0.1", 5000);
    tcp.protocol = "tcp";
    EXPECT_FALSE(agent_->AddRemoteCandidate(tcp));
    // A check from a disallowed address gets no answer, and 2 s of timers send nothing either.
    Deliver(Addr("192.0.2.7", 5000), ViewerCheck(true));
    Advance(2000);
    EXPECT_TRUE(sender_.Take().empty());
}

TEST_F(IceAgentTest, TextInsideChecksTravelsBothWays) {
    StartWithViewer();
    Connect(viewer_);
    // The text rides in the SOFTWARE attribute of an ordinary check.
    Deliver(viewer_, ViewerCheck(false, std::string("startStreaming")));
    EXPECT_EQ(observer_.texts, std::vector<std::string>{"startStreaming"});
    std::vector<Sent> sent = sender_.Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].msg.type, kBindingSuccess);  // answered as a normal check

    // Outgoing text goes as a check to the viewer, with the text in SOFTWARE.
    ASSERT_TRUE(agent_->SendText("hello viewer"));
    sent = sender_.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, viewer_);
    EXPECT_EQ(sent[0].msg.software, "hello viewer");
    EXPECT_TRUE(VerifyStunIntegrity(sent[0].bytes.data(), sent[0].bytes.size(), sent[0].msg, kRemotePwd));
    // Retransmitted like a check while unanswered.
    Advance(600);
    sent = sender_.Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].msg.software, "hello viewer");
}

// Distinct checks among what was sent to viewer (retransmissions repeat a transaction).
size_t ChecksTo(const std::vector<Sent>& sent, const SocketAddress& viewer) {
    // Retransmissions reuse the transaction ID, so the set counts each check once.
    std::set<StunTransactionId> ids;
    for (const Sent& s : sent) {
        if (s.msg.type == kBindingRequest && s.to == viewer) ids.insert(s.msg.transaction_id);
    }
    return ids.size();
}

// A viewer that only answers checks keeps its media; a silent one has it paused within kPauseAfterMs,
// outlives a 15 s Wi-Fi hand-over, resumes on its next word, and is disconnected kDisconnectedAfterMs
// after its last word when it is really gone.
TEST_F(IceAgentTest, SilencePausesMediaIsOutlivedFor15sAndDisconnectsAfter20s) {
    StartWithViewer();
    Connect(viewer_);
    ASSERT_EQ(observer_.states.back(), IceConnectionState::kConnected);
    EXPECT_TRUE(agent_->MediaMayFlow());
    // 10 s of answering every check the agent sends keeps media allowed throughout.
    for (int i = 0; i < 100; ++i) {
        Advance(100);
        AnswerChecks(viewer_);
        ASSERT_TRUE(agent_->MediaMayFlow()) << "a quiet viewer is probed and heard in time, " << i;
    }
    // From here nothing is answered, and the loop below runs until media is paused.
    int64_t silent_from = clock_.now_ms;
    while (agent_->MediaMayFlow()) Advance(10);
    EXPECT_LE(clock_.now_ms - silent_from, IceAgent::kPauseAfterMs);
    // Tops the silence up to 15 s in all; the state must still be connected, as pausing media is
    // separate from disconnection.
    Advance(15000 - (clock_.now_ms - silent_from));
    EXPECT_EQ(observer_.states.back(), IceConnectionState::kConnected);
    // Take holds only what was sent since the last AnswerChecks, so the count is the probes of
    // those 15 s.
    size_t probes = ChecksTo(sender_.Take(), viewer_);
    EXPECT_GE(probes, 13u);  // about one a second
    EXPECT_LE(probes, 16u);

    // Any check from the viewer resumes media at once.
    Deliver(viewer_, ViewerCheck(false));
    EXPECT_TRUE(agent_->MediaMayFlow());
    int64_t vanished = clock_.now_ms;
    while (observer_.states.back() != IceConnectionState::kDisconnected) Advance(10);
    // Measured from the viewer's last check, the one that resumed media.
    EXPECT_EQ(clock_.now_ms - vanished, IceAgent::kDisconnectedAfterMs);
    EXPECT_FALSE(agent_->MediaMayFlow());
    // Its word after the disconnection is still taken, until the pair has failed.
    Deliver(viewer_, ViewerCheck(false));
    EXPECT_EQ(observer_.states.back(), IceConnectionState::kConnected);
    // Silent again, the pair goes disconnected and then failed.
    Advance(IceAgent::kFailedAfterMs + 100);
    // No disconnected follows the first pause, so a media pause leaves the ICE state alone.
    EXPECT_EQ(observer_.states,
              (std::vector<IceConnectionState>{IceConnectionState::kChecking, IceConnectionState::kConnected,
                                               IceConnectionState::kDisconnected, IceConnectionState::kConnected,
                                               IceConnectionState::kDisconnected, IceConnectionState::kFailed}));
}

TEST_F(IceAgentTest, FailsWhenEveryPairFailsAndTheViewerHasNoMoreCandidates) {
    StartWithViewer();
    ASSERT_TRUE(agent_->AddRemoteCandidate(RemoteHost("127.0.0.1", 50001)));
    agent_->SetRemoteGatheringDone();
    // 10 s is enough for the only pair to fail, and with remote gathering done that fails the
    // agent.
    Advance(10000);
    EXPECT_EQ(observer_.states,
              (std::vector<IceConnectionState>{IceConnectionState::kChecking, IceConnectionState::kFailed}));
}

TEST_F(IceAgentTest, AsksTheStunServerWithCredentialsExceptOnTheNoCredentialsPort) {
    // 3478 is asked with credentials and 9100 without; the rest of each pass is the same.
    for (uint16_t port : {3478, 9100}) {
        IceAgentConfig config;
        config.stun_servers = {Addr("127.0.0.1", port)};
        config.stun_username = "dev-session1";
        config.stun_password = "stunkey";
        // A new observer per pass, so candidate counts start at zero.
        observer_ = RecordingObserver();
        Make(config);
        // One IPv4 and one IPv6 host but only an IPv4 server, so only the IPv4 host sends a
        // request.
        agent_->StartGathering({HostSocket{0, host_}, HostSocket{1, Addr("::1", 40001)}});
        std::vector<Sent> sent = sender_.Take();
        ASSERT_EQ(sent.size(), 1u) << "one IPv4 host, one request";
        EXPECT_EQ(sent[0].to, config.stun_servers[0]);
        if (port == 9100) {
            EXPECT_FALSE(sent[0].msg.username);
            EXPECT_FALSE(sent[0].msg.has_integrity());
        } else {
            EXPECT_EQ(sent[0].msg.username, "dev-session1");
            EXPECT_TRUE(VerifyStunIntegrity(sent[0].bytes.data(), sent[0].bytes.size(), sent[0].msg, "stunkey"));
        }
        StunMessage r;
        r.type = kBindingSuccess;
        r.transaction_id = sent[0].msg.transaction_id;
        r.mapped_address = Addr("127.0.0.1", 40000);
        // The response is serialised once per argument; each temporary lives until OnStunPacket
        // returns.
        agent_->OnStunPacket(0, config.stun_servers[0], SerializeStunMessage(r, "", true).data(),
                             SerializeStunMessage(r, "", true).size());
        // The two host candidates, then the srflx one, though its mapped address equals the
        // host's.
        ASSERT_EQ(observer_.candidates.size(), 3u);
        const Candidate& srflx = observer_.candidates[2];
        EXPECT_EQ(srflx.type, CandidateType::kServerReflexive);
        EXPECT_EQ(srflx.related_address, "127.0.0.1");
        EXPECT_EQ(srflx.related_port, 40000);
        // Gathering is done once the only STUN transaction is answered.
        EXPECT_EQ(observer_.gathering_done, 1);
    }
}

// A name that resolves to both families gives a server for each: every host asks the one it can reach.
TEST_F(IceAgentTest, EachHostAsksTheStunServerOfItsAddressFamily) {
    IceAgentConfig config;
    config.stun_servers = {Addr("::1", 3478), Addr("127.0.0.1", 3478), Addr("127.0.0.2", 3478)};
    Make(config);
    agent_->StartGathering({HostSocket{0, host_}, HostSocket{1, Addr("::1", 40001)}});
    std::vector<Sent> sent = sender_.Take();
    ASSERT_EQ(sent.size(), 2u);
    // Requests go out in host order, the IPv4 host first.
    EXPECT_EQ(sent[0].to, Addr("127.0.0.1", 3478));
    EXPECT_EQ(sent[1].to, Addr("::1", 3478));
}

TEST_F(IceAgentTest, GatheringEndsWhenTheStunServerNeverAnswers) {
    IceAgentConfig config;
    config.stun_servers = {Addr("127.0.0.1", 3478)};
    Make(config);
    agent_->StartGathering({HostSocket{0, host_}});
    // This fits RFC 5389's timing with a 500 ms RTO: requests leave at 0, 0.5, 1.5, 3.5, 7.5, 15.5
    // and 31.5 s, and the transaction ends 16 RTO (8 s) after the last, at 39.5 s, between the two
    // checks.
    Advance(39000);
    EXPECT_EQ(observer_.gathering_done, 0);
    EXPECT_EQ(sender_.Take().size(), 7u);  // Rc = 7
    Advance(1000);
    EXPECT_EQ(observer_.gathering_done, 1);
}

}  // namespace
}  // namespace webrtc
