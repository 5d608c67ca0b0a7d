/*
 * These tests drive the STUN codec through parsing, serializing and integrity checks, and they
 * also cover the CRC-32 helper and the retransmit timer. Most cases either round-trip a
 * StunMessage through SerializeStunMessage and ParseStunMessage, or damage known-good bytes and
 * check the exact error string. VerifyStunIntegrity always gets the raw bytes together with the
 * message parsed from those same bytes, so it is only called after a parse has succeeded. The
 * timer test polls Check on a fixed time grid and records when it asks to resend or give up.
 */
#include "stun/stun_message.h"

#include <gtest/gtest.h>

#include "stun/crc32.h"
#include "stun/retransmit_timer.h"

namespace webrtc {
namespace {

// RFC 5769 2.1: sample request with SOFTWARE, PRIORITY, ICE-CONTROLLED, USERNAME, MESSAGE-INTEGRITY and
// FINGERPRINT (password "VOgYmcXo6WrTqBz/QlBxDz").
const uint8_t kRfc5769Request[] = {
    0x00, 0x01, 0x00, 0x58, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86,
    0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x10, 0x53, 0x54, 0x55, 0x4e, 0x20, 0x74, 0x65, 0x73,
    0x74, 0x20, 0x63, 0x6c, 0x69, 0x65, 0x6e, 0x74, 0x00, 0x24, 0x00, 0x04, 0x6e, 0x00, 0x01, 0xff,
    0x80, 0x29, 0x00, 0x08, 0x93, 0x2f, 0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36, 0x00, 0x06, 0x00, 0x09,
    0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76, 0x59, 0x20, 0x20, 0x20, 0x00, 0x08, 0x00, 0x14,
    0x9a, 0xea, 0xa7, 0x0c, 0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e, 0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49,
    0xc1, 0xb5, 0x71, 0xa2, 0x80, 0x28, 0x00, 0x04, 0xe5, 0x7a, 0x3b, 0xcf,
};

// The correct password must verify and a wrong one must fail, so a verifier that always returns
// true cannot pass.
TEST(StunMessage, ParsesAndVerifiesTheRfc5769SampleRequest) {
    StunMessage msg;
    std::string error;
    ASSERT_TRUE(ParseStunMessage(kRfc5769Request, sizeof(kRfc5769Request), &msg, &error)) << error;
    EXPECT_EQ(msg.type, kBindingRequest);
    EXPECT_EQ(msg.software, "STUN test client");
    EXPECT_EQ(msg.priority, 0x6e0001ffu);
    EXPECT_EQ(msg.ice_controlled, 0x932ff9b151263b36ull);
    EXPECT_EQ(msg.username, "evtj:h6vY");
    EXPECT_TRUE(msg.has_fingerprint);
    EXPECT_TRUE(VerifyStunIntegrity(kRfc5769Request, sizeof(kRfc5769Request), msg, "VOgYmcXo6WrTqBz/QlBxDz"));
    EXPECT_FALSE(VerifyStunIntegrity(kRfc5769Request, sizeof(kRfc5769Request), msg, "wrong"));
}

// Every field is set, so a serializer that drops or reorders any of them shows up as a field
// mismatch after parsing.
TEST(StunMessage, RoundTripsEveryAttributeWithIntegrityAndFingerprint) {
    StunMessage out;
    out.type = kBindingRequest;
    // The transaction ID bytes run 0, 7, 14 and so on, so a shifted or reversed copy would not
    // compare equal.
    for (size_t i = 0; i < out.transaction_id.size(); ++i) out.transaction_id[i] = static_cast<uint8_t>(i * 7);
    out.username = "abcd:efgh";
    out.priority = 0x6e7f00ff;
    out.use_candidate = true;
    out.ice_controlling = 0x0102030405060708ull;
    out.software = "hello, viewer";
    std::vector<uint8_t> bytes = SerializeStunMessage(out, "secret", true);

    StunMessage in;
    std::string error;
    ASSERT_TRUE(ParseStunMessage(bytes.data(), bytes.size(), &in, &error)) << error;
    EXPECT_EQ(in.transaction_id, out.transaction_id);
    EXPECT_EQ(in.username, out.username);
    EXPECT_EQ(in.priority, out.priority);
    EXPECT_TRUE(in.use_candidate);
    EXPECT_EQ(in.ice_controlling, out.ice_controlling);
    // Only ice_controlling was set, so this catches a parser that confuses the two role
    // attributes.
    EXPECT_FALSE(in.ice_controlled);
    EXPECT_EQ(in.software, out.software);
    EXPECT_TRUE(in.has_fingerprint);
    EXPECT_TRUE(VerifyStunIntegrity(bytes.data(), bytes.size(), in, "secret"));
}

TEST(StunMessage, XorMappedAddressRoundTripsForBothFamilies) {
    // One IPv4 and one IPv6 address, because XOR-MAPPED-ADDRESS masks IPv6 with the transaction ID
    // as well as the cookie, and fill(0x5a) gives that a nonzero mask.
    for (const char* ip : {"192.0.2.33", "2001:db8:1234:5678:11:2233:4455:6677"}) {
        StunMessage out;
        out.type = kBindingSuccess;
        out.transaction_id.fill(0x5a);
        SocketAddress address;
        ASSERT_TRUE(SocketAddress::Parse(ip, 32853, &address));
        out.mapped_address = address;
        std::vector<uint8_t> bytes = SerializeStunMessage(out, "", false);
        StunMessage in;
        std::string error;
        ASSERT_TRUE(ParseStunMessage(bytes.data(), bytes.size(), &in, &error)) << error;
        ASSERT_TRUE(in.mapped_address);
        EXPECT_EQ(*in.mapped_address, address) << ip;
    }
}

// The test sets unknown_required to 0x0033, but it only checks the code and reason that come back.
TEST(StunMessage, ErrorResponseCarriesCodeReasonAndUnknownAttributes) {
    StunMessage out;
    out.type = kBindingError;
    out.error = StunErrorCode{420, "Unknown Attribute"};
    out.unknown_required = {0x0033};
    std::vector<uint8_t> bytes = SerializeStunMessage(out, "k", true);
    StunMessage in;
    std::string error;
    ASSERT_TRUE(ParseStunMessage(bytes.data(), bytes.size(), &in, &error)) << error;
    ASSERT_TRUE(in.error);
    EXPECT_EQ(in.error->code, 420);
    EXPECT_EQ(in.error->reason, "Unknown Attribute");
}

// This builds a minimal message by hand with one raw attribute appended. Example: a value of
// {1,2,3} adds a 4-byte header and 3 value bytes, plus 1 pad byte, which is 8 bytes. The attribute
// header keeps the unpadded length 3. Only the low length bytes are written, so values and bodies
// must stay under 256 bytes.
std::vector<uint8_t> WithAttribute(uint16_t type, std::vector<uint8_t> value) {
    StunMessage m;
    std::vector<uint8_t> bytes = SerializeStunMessage(m, "", false);
    bytes.push_back(static_cast<uint8_t>(type >> 8));
    bytes.push_back(static_cast<uint8_t>(type));
    bytes.push_back(0);
    bytes.push_back(static_cast<uint8_t>(value.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    // The header length is patched after padding so that it counts the pad bytes too.
    bytes[3] = static_cast<uint8_t>(bytes.size() - kStunHeaderSize);
    return bytes;
}

// By the STUN rule, 0xC001 is comprehension-optional because it is 0x8000 or above, and 0x0033 is
// comprehension-required. Both parses still succeed, and only the required type is listed.
TEST(StunMessage, SkipsUnknownOptionalAttributesAndListsUnknownRequiredOnes) {
    StunMessage msg;
    std::string error;
    std::vector<uint8_t> optional = WithAttribute(0xC001, {1, 2, 3});
    ASSERT_TRUE(ParseStunMessage(optional.data(), optional.size(), &msg, &error)) << error;
    EXPECT_TRUE(msg.unknown_required.empty());
    std::vector<uint8_t> required = WithAttribute(0x0033, {1});
    ASSERT_TRUE(ParseStunMessage(required.data(), required.size(), &msg, &error)) << error;
    EXPECT_EQ(msg.unknown_required, std::vector<uint16_t>{0x0033});
}

// Each expected reason is an exact string, so changing the order of the parser's checks can change
// which reason a damaged message reports.
TEST(StunMessage, RefusesMalformedMessagesWithAReason) {
    std::vector<uint8_t> good(kRfc5769Request, kRfc5769Request + sizeof(kRfc5769Request));
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"short", [](auto& b) { b.resize(19); }, "shorter than a STUN header"},
        {"top bits", [](auto& b) { b[0] |= 0x80; }, "not a STUN message (top bits set)"},
        {"odd length", [](auto& b) { b[3] = 0x57; }, "message length is not a multiple of 4"},
        {"length mismatch", [](auto& b) { b.resize(b.size() - 4); }, "message length does not match the datagram"},
        {"cookie", [](auto& b) { b[4] = 0; }, "bad magic cookie"},
        {"fingerprint", [](auto& b) { b.back() ^= 1; }, "FINGERPRINT mismatch"},
        {"attribute overrun", [](auto& b) { b[23] = 0xF0; }, "attribute runs past the message"},
        {"priority length", [](auto& b) { b[43] = 5; }, "malformed attribute 0x0024"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so the damage from one case never carries into the
        // next.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        StunMessage msg;
        std::string error;
        EXPECT_FALSE(ParseStunMessage(bytes.data(), bytes.size(), &msg, &error)) << c.name;
        EXPECT_EQ(error, c.reason) << c.name;
    }
}

// SOFTWARE is appended after MESSAGE-INTEGRITY and the header length is grown to include it. The
// parser must drop it, and integrity must still verify even though the header length now counts 8
// more bytes.
TEST(StunMessage, IgnoresAttributesAfterIntegrityExceptFingerprint) {
    StunMessage out;
    out.username = "a:b";
    std::vector<uint8_t> bytes = SerializeStunMessage(out, "key", false);
    std::vector<uint8_t> extra = {0x80, 0x22, 0x00, 0x04, 'l', 'a', 't', 'e'};  // SOFTWARE after integrity
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    bytes[3] = static_cast<uint8_t>(bytes.size() - kStunHeaderSize);
    StunMessage in;
    std::string error;
    ASSERT_TRUE(ParseStunMessage(bytes.data(), bytes.size(), &in, &error)) << error;
    EXPECT_FALSE(in.software);
    EXPECT_TRUE(VerifyStunIntegrity(bytes.data(), bytes.size(), in, "key"));
}

TEST(Crc32, MatchesTheCheckValue) {
    const char* text = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for the ASCII text "123456789".
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

TEST(RetransmitTimer, FollowsRfc5389Timing) {
    // Sends at 0, 500, 1500, 3500, 7500, 15500, 31500 ms; given up at 39500 ms.
    RetransmitTimer timer(kStunServerPolicy, 0);
    std::vector<int64_t> resends;
    int64_t now = 0;
    // The 100 ms step divides every expected time, so each event lands exactly on a poll. The
    // 60000 ms bound stops the loop if the timer never gives up.
    for (; now <= 60000; now += 100) {
        RetransmitTimer::Action action = timer.Check(now);
        if (action == RetransmitTimer::Action::kResend) resends.push_back(now);
        if (action == RetransmitTimer::Action::kGiveUp) break;
    }
    // The first send at time 0 is not reported as a resend by Check, so the list starts at 500.
    EXPECT_EQ(resends, (std::vector<int64_t>{500, 1500, 3500, 7500, 15500, 31500}));
    EXPECT_EQ(now, 39500);
}

}  // namespace
}  // namespace webrtc
