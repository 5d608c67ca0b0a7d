/*
 * Checks the two DTLS datagram predicates against tables of hand-built bytes.
 * IsWellFormedDtlsDatagram must accept a datagram only when it is a run of whole records with
 * known content types and a DTLS version. IsDtlsDatagram must decide from the first byte alone.
 * Record, Cut and Join build the cases.
 */
#include "dtls/dtls_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace webrtc {
namespace {

// A 13-byte DTLS record header (type, version 0xfe then minor, zero epoch, sequence 1, big-endian
// length declared_len) followed by fragment_len bytes of 0xab; making the two lengths differ
// yields the truncated and overlong cases.
std::vector<uint8_t> Record(uint8_t type, uint8_t minor, size_t fragment_len, size_t declared_len) {
    std::vector<uint8_t> r = {type, 0xfe, minor, 0, 0, 0, 0, 0, 0, 0, 1,
                              static_cast<uint8_t>(declared_len >> 8), static_cast<uint8_t>(declared_len)};
    r.resize(r.size() + fragment_len, 0xab);
    return r;
}

// Copies the half-open range [from, to), so Cut(r, 0, 12) keeps 12 of the 13 header bytes.
std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t from, size_t to) {
    return std::vector<uint8_t>(v.begin() + from, v.begin() + to);
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DtlsRecord, AcceptsOnlyDatagramsOfWholeDtlsRecords) {
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        bool ok;
    };
    // Minor 0xfd is DTLS 1.2 and 0xff DTLS 1.0; the TLS case puts 0x03 0x03 where the version goes
    // and keeps the rest of a valid header.
    const Case cases[] = {
        {"handshake 1.2", Record(22, 0xfd, 40, 40), true},
        {"ClientHello in a 1.0 record", Record(22, 0xff, 40, 40), true},
        {"two records", Join(Record(22, 0xfd, 40, 40), Record(20, 0xfd, 1, 1)), true},
        {"empty fragment", Record(21, 0xfd, 0, 0), true},
        {"empty datagram", {}, false},
        {"header cut", Cut(Record(22, 0xfd, 0, 0), 0, 12), false},
        {"fragment longer than the datagram", Record(22, 0xfd, 39, 40), false},
        {"bytes after the last record", Record(23, 0xfd, 41, 40), false},
        {"unknown content type", Record(24, 0xfd, 4, 4), false},
        {"TLS version", Join({22, 0x03, 0x03}, Cut(Record(22, 0xfd, 4, 4), 3, 17)), false},
        {"second record cut", Join(Record(22, 0xfd, 4, 4), {22, 0xfe}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWellFormedDtlsDatagram(c.datagram.data(), c.datagram.size()), c.ok) << c.name;
    }
}

TEST(DtlsRecord, TheFirstByteTellsDtlsFromStunAndRtp) {
    // The pairs 19/20 and 63/64 are the edges of the DTLS range in RFC 7983's first-byte
    // demultiplexing, where 0..3 is STUN and 128..191 RTP/RTCP.
    const std::pair<uint8_t, bool> cases[] = {{0, false}, {3, false}, {19, false}, {20, true},
                                              {63, true}, {64, false}, {128, false}, {191, false}};
    for (const auto& [first, dtls] : cases) EXPECT_EQ(IsDtlsDatagram(&first, 1), dtls) << int(first);
    // An empty buffer is never taken for DTLS.
    EXPECT_FALSE(IsDtlsDatagram(nullptr, 0));
}

}  // namespace
}  // namespace webrtc
