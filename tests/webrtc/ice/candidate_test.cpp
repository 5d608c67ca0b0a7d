/*
 * Tests the ICE candidate-line parser on browser lines, its round trip through
 * SerializeCandidateLine and its error texts on malformed lines. Also checked are the two naming
 * schemes for candidate types and the RFC 8445 priority formula. Each test is either table-driven
 * or a single worked value.
 */
#include "ice/candidate.h"

#include <gtest/gtest.h>

namespace webrtc {
namespace {

TEST(CandidateLine, ParsesBrowserLinesOfEveryType) {
    struct Case {
        const char* line;
        CandidateType type;
        const char* address;
        uint16_t port;
        const char* related;
    };
    // The cases cover an optional a= prefix, upper-case UDP, trailing attributes such as
    // generation, ufrag and network-cost, an IPv6 address and an mDNS .local name, which must be
    // kept as given.
    const Case cases[] = {
        {"candidate:1467250027 1 udp 2122260223 192.168.1.10 46243 typ host generation 0", CandidateType::kHost,
         "192.168.1.10", 46243, ""},
        {"a=candidate:842163049 1 UDP 1686052607 203.0.113.5 46154 typ srflx raddr 192.168.1.10 rport 46243 generation 0 ufrag EsAw network-cost 999",
         CandidateType::kServerReflexive, "203.0.113.5", 46154, "192.168.1.10"},
        {"candidate:3 1 udp 1845501695 10.0.0.2 5000 typ prflx raddr 0.0.0.0 rport 0", CandidateType::kPeerReflexive,
         "10.0.0.2", 5000, "0.0.0.0"},
        {"candidate:4 1 udp 41885439 198.51.100.1 3478 typ relay raddr 203.0.113.5 rport 46154",
         CandidateType::kRelay, "198.51.100.1", 3478, "203.0.113.5"},
        {"candidate:5 1 udp 2122262783 2001:db8::1 50000 typ host", CandidateType::kHost, "2001:db8::1", 50000, ""},
        {"candidate:6 1 udp 2113937151 0f3c2b1e-4d5a-4e6f-8a9b-1c2d3e4f5a6b.local 51000 typ host generation 0",
         CandidateType::kHost, "0f3c2b1e-4d5a-4e6f-8a9b-1c2d3e4f5a6b.local", 51000, ""},
    };
    for (const Case& c : cases) {
        Candidate candidate;
        std::string error;
        ASSERT_TRUE(ParseCandidateLine(c.line, &candidate, &error)) << c.line << ": " << error;
        EXPECT_EQ(candidate.type, c.type) << c.line;
        // Holds for the UDP line too, so the transport is stored in lower case.
        EXPECT_EQ(candidate.protocol, "udp");
        EXPECT_EQ(candidate.address, c.address);
        EXPECT_EQ(candidate.port, c.port);
        // Empty for the host candidates, which carry no raddr.
        EXPECT_EQ(candidate.related_address, c.related);
    }
}

TEST(CandidateLine, SerialisesWhatItParses) {
    const std::string line =
        "candidate:842163049 1 udp 1686052607 203.0.113.5 46154 typ srflx raddr 192.168.1.10 rport 46243 generation 0";
    Candidate candidate;
    std::string error;
    ASSERT_TRUE(ParseCandidateLine(line, &candidate, &error)) << error;
    // The trailing generation 0 comes back too, so serialising writes it.
    EXPECT_EQ(SerializeCandidateLine(candidate), line);
}

TEST(CandidateLine, RefusesMalformedLinesWithAReason) {
    // Each line breaks one rule: 4294967296 is 2^32, one past a 32-bit priority; 65536 is one past
    // a 16-bit port; component 0 is refused; type and nat are neither typ nor a known type.
    const std::pair<const char*, const char*> cases[] = {
        {"candidat:1 1 udp 1 1.2.3.4 5 typ host", "does not start with \"candidate:\""},
        {"candidate:1 1 udp 1 1.2.3.4 5 typ", "fewer than 8 fields"},
        {"candidate:1 0 udp 1 1.2.3.4 5 typ host", "bad component id"},
        {"candidate:1 1 udp 4294967296 1.2.3.4 5 typ host", "bad priority"},
        {"candidate:1 1 udp 1 1.2.3.4 65536 typ host", "bad port"},
        {"candidate:1 1 udp 1 1.2.3.4 5 type host", "bad candidate type"},
        {"candidate:1 1 udp 1 1.2.3.4 5 typ nat", "bad candidate type"},
        {"candidate:1 1 udp 1 1.2.3.4 5 typ srflx raddr", "odd number of tokens after the candidate type"},
        {"candidate:1 1 udp 1 1.2.3.4 5 typ srflx raddr 1.1.1.1 rport x", "bad rport"},
        // A CR inside would be cut off when the line is sent again, leaving an odd tail.
        {"candidate:1 1 udp 1 1.2.3.4 5 typ host k \r raddr a rport 5", "control character in the candidate line"},
        {"candidate:1 1 udp 1 1.2.3.4\t5 typ host", "control character in the candidate line"},
    };
    for (const auto& [line, reason] : cases) {
        Candidate candidate;
        std::string error;
        EXPECT_FALSE(ParseCandidateLine(line, &candidate, &error)) << line;
        EXPECT_EQ(error, reason) << line;
    }
}

TEST(CandidateType, NamesOnTheWireAndForTheConnectionTypeQuery) {
    EXPECT_STREQ(CandidateTypeWireName(CandidateType::kServerReflexive), "srflx");
    // The connection-type names differ from the wire names for host (local) and srflx (stun).
    EXPECT_STREQ(CandidateTypeIceName(CandidateType::kHost), "local");
    EXPECT_STREQ(CandidateTypeIceName(CandidateType::kServerReflexive), "stun");
    EXPECT_STREQ(CandidateTypeIceName(CandidateType::kPeerReflexive), "prflx");
    EXPECT_STREQ(CandidateTypeIceName(CandidateType::kRelay), "relay");
}

TEST(CandidatePriority, FollowsRfc8445Formula) {
    // (2^24)*126 + (2^8)*65535 + (256 - 1)
    EXPECT_EQ(CandidatePriority(CandidateType::kHost, 65535, 1), 2130706431u);
    // The same formula with type preference 100: 100 × 2^24 + 65535 × 2^8 + 255 = 1694498815.
    EXPECT_EQ(CandidatePriority(CandidateType::kServerReflexive, 65535, 1), 1694498815u);
}

}  // namespace
}  // namespace webrtc
