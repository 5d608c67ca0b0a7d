// Two of our DTLS endpoints over an in-memory link on a manual clock: the handshake with its cookie,
// lost flights resent by the timers, SRTP keys that mirror each other, and the ways it must fail.
#include "dtls/dtls_transport.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "../media/manual_runtime.h"

namespace webrtc {
namespace {

// One direction of the link: datagrams arrive at the far end on the next run of the task runner.
class LinkEnd final : public PacketTransport {
public:
    // drop decides per datagram, from its index among everything this end has sent, dropped ones
    // included.
    LinkEnd(TaskRunner* runner, std::function<bool(size_t index)> drop) : runner_(runner), drop_(std::move(drop)) {}
    bool SendPacket(const uint8_t* data, size_t len) override {
        sent.emplace_back(data, data + len);
        // A dropped datagram is still recorded in sent and reported as sent, which is what a lossy
        // link looks like to the transport.
        if (drop_ && drop_(sent.size() - 1)) return true;
        std::vector<uint8_t> copy(data, data + len);
        // Delivery is posted rather than done inline, so a transport never re-enters its peer from
        // inside SendPacket; the datagram is lost if to is still null when the task runs.
        runner_->PostTask([this, copy] {
            if (*to) (*to)->OnPacket(copy.data(), copy.size());
        });
        return true;
    }
    std::vector<std::vector<uint8_t>> sent;
    // Filled in by Connect once both transports exist, since each end needs the other's transport.
    std::shared_ptr<DtlsTransport*> to = std::make_shared<DtlsTransport*>(nullptr);

private:
    TaskRunner* runner_;
    std::function<bool(size_t)> drop_;
};

struct Outcome {
    std::vector<SrtpKeys> keys;
    std::vector<std::string> failures;
};

struct Endpoint {
    // The callbacks capture this, so an Endpoint must stay where it was built; link is declared
    // before dtls, so it outlives the transport that sends through it.
    Endpoint(DtlsRole role, const std::shared_ptr<const DtlsCertificate>& own, const std::vector<uint8_t>& peer_digest,
             ManualTaskRunner* runner, ManualClock* clock, std::function<bool(size_t)> drop = nullptr)
        : link(runner, std::move(drop)) {
        DtlsTransportConfig config;
        config.role = role;
        config.certificate = own;
        config.remote_algorithm = "sha-256";
        config.remote_digest = peer_digest;
        DtlsEvents events;
        events.on_connected = [this](const SrtpKeys& keys) { outcome.keys.push_back(keys); };
        events.on_failed = [this](const std::string& reason) { outcome.failures.push_back(reason); };
        dtls = std::make_unique<DtlsTransport>(config, &link, runner, clock, events);
    }
    LinkEnd link;
    Outcome outcome;
    std::unique_ptr<DtlsTransport> dtls;
};

// The digest of a certificate, used as the fingerprint the other endpoint expects.
std::vector<uint8_t> Digest(const std::shared_ptr<const DtlsCertificate>& c) {
    return std::vector<uint8_t>(c->digest().begin(), c->digest().end());
}

class DtlsTransportTest : public ::testing::Test {
protected:
    // Both certificates are generated once for the suite and shared by every test;
    // TearDownTestSuite releases them.
    static void SetUpTestSuite() {
        std::string error;
        device_ = DtlsCertificate::Generate(&error);
        viewer_ = DtlsCertificate::Generate(&error);
    }
    static void TearDownTestSuite() { device_.reset(), viewer_.reset(); }

    // Wires a to b both ways and starts both.
    static void Connect(Endpoint& a, Endpoint& b) {
        *a.link.to = b.dtls.get();
        *b.link.to = a.dtls.get();
        a.dtls->Start();
        b.dtls->Start();
    }

    static std::shared_ptr<const DtlsCertificate> device_;
    static std::shared_ptr<const DtlsCertificate> viewer_;
    ManualClock clock_;
    ManualTaskRunner runner_{&clock_};
};
std::shared_ptr<const DtlsCertificate> DtlsTransportTest::device_;
std::shared_ptr<const DtlsCertificate> DtlsTransportTest::viewer_;

// A record's content type and, for a handshake record, the handshake message type (RFC 6347 4.1, 4.2.2).
std::pair<int, int> RecordKind(const std::vector<uint8_t>& datagram) {
    // Byte 13 is the first byte after the 13-byte record header, which in a handshake record is
    // the message type; -1 when there is no body.
    return {datagram.at(0), datagram.size() > 13 ? datagram[13] : -1};
}

TEST_F(DtlsTransportTest, HandshakeWithCookieGivesMirroredSrtpKeysEvenWhenFlightsAreLost) {
    struct Case {
        const char* name;
        std::function<bool(size_t)> server_drops, client_drops;
    };
    // Drop indices count each end's own datagrams: in the second case the server loses its first
    // (the HelloVerifyRequest) and the client its first two; in the third the server loses indices
    // 1, 4, 7… and the client 2, 5, 8….
    const Case cases[] = {
        {"clean", nullptr, nullptr},
        {"first flights lost", [](size_t i) { return i == 0; }, [](size_t i) { return i < 2; }},
        {"every third lost", [](size_t i) { return i % 3 == 1; }, [](size_t i) { return i % 3 == 2; }},
    };
    for (const Case& c : cases) {
        Endpoint server(DtlsRole::kServer, device_, Digest(viewer_), &runner_, &clock_, c.server_drops);
        Endpoint client(DtlsRole::kClient, viewer_, Digest(device_), &runner_, &clock_, c.client_drops);
        Connect(server, client);
        // Garbage from the selected pair is dropped, not fatal: a truncated record, and a whole record
        // that is no ClientHello.
        const uint8_t truncated[] = {22, 0xfe, 0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 1, 2, 3};
        // Declares a 3-byte fragment and carries it, so it is a whole record; the one above
        // declares 200 bytes but carries 3.
        const uint8_t not_a_hello[] = {22, 0xfe, 0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3};
        server.dtls->OnPacket(truncated, sizeof(truncated));
        server.dtls->OnPacket(not_a_hello, sizeof(not_a_hello));
        // 20 s of manual time leaves room for the retransmissions that recover the lost flights.
        runner_.AdvanceMs(20000);
        ASSERT_EQ(server.outcome.keys.size(), 1u) << c.name;
        ASSERT_EQ(client.outcome.keys.size(), 1u) << c.name;
        EXPECT_TRUE(server.outcome.failures.empty() && client.outcome.failures.empty()) << c.name;
        const SrtpKeys& s = server.outcome.keys[0];
        const SrtpKeys& k = client.outcome.keys[0];
        EXPECT_EQ(s.profile, SrtpProfile::kAes128CmHmacSha1_80) << c.name;
        // 30 bytes: a 16-byte master key and a 14-byte salt.
        EXPECT_EQ(s.local.size(), 30u);
        EXPECT_EQ(s.local, k.remote) << c.name;
        EXPECT_EQ(s.remote, k.local) << c.name;
        EXPECT_NE(s.local, s.remote) << c.name;
        // The server's first answer is a HelloVerifyRequest (handshake type 3), whatever was lost.
        EXPECT_EQ(RecordKind(server.link.sent.at(0)), std::make_pair(22, 3)) << c.name;
        EXPECT_EQ(server.dtls->state(), DtlsState::kConnected);
        // Exactly the two garbage datagrams are counted, so lost flights and retransmissions add
        // nothing to it.
        EXPECT_EQ(server.dtls->dropped(), 2u) << c.name;
    }
}

TEST_F(DtlsTransportTest, ACertificateThatIsNotTheOfferedOneEndsTheHandshake) {
    // Expects the digest of device_ instead of viewer_, so the client's certificate fails the
    // server's fingerprint check; only the server side is checked.
    Endpoint server(DtlsRole::kServer, device_, Digest(device_), &runner_, &clock_);  // expects the wrong one
    Endpoint client(DtlsRole::kClient, viewer_, Digest(device_), &runner_, &clock_);
    Connect(server, client);
    runner_.AdvanceMs(20000);
    EXPECT_TRUE(server.outcome.keys.empty());
    ASSERT_EQ(server.outcome.failures.size(), 1u);
    EXPECT_EQ(server.outcome.failures[0], "DTLS: the viewer's certificate does not match the fingerprint of its offer");
    EXPECT_EQ(server.dtls->state(), DtlsState::kFailed);
}

TEST_F(DtlsTransportTest, TwoClientsNeverConnectAndGiveUpAfterTheLastRetransmission) {
    // Each side sends ClientHellos that the other, also a client, never answers.
    Endpoint a(DtlsRole::kClient, device_, Digest(viewer_), &runner_, &clock_);
    Endpoint b(DtlsRole::kClient, viewer_, Digest(device_), &runner_, &clock_);
    Connect(a, b);
    // 30 s is enough for both retransmission schedules to run out, after which each reports
    // exactly one failure.
    runner_.AdvanceMs(30000);
    for (Endpoint* e : {&a, &b}) {
        EXPECT_TRUE(e->outcome.keys.empty());
        ASSERT_EQ(e->outcome.failures.size(), 1u);
        // rfind at position 0 checks only that the message starts with this prefix; the rest is
        // not fixed.
        EXPECT_EQ(e->outcome.failures[0].rfind("DTLS handshake failed", 0), 0u) << e->outcome.failures[0];
    }
}

}  // namespace
}  // namespace webrtc
