// The outer shape of a DTLS datagram (RFC 6347 4.1): one or more whole records, each a 13-byte header
// (content type, version, epoch, sequence number, length) and its fragment. Checked before a datagram
// reaches the DTLS library, so truncated or foreign datagrams are dropped here. Pure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

constexpr size_t kDtlsRecordHeaderSize = 13;

// RFC 7983 7: the first byte of a DTLS datagram is 20-63.
inline bool IsDtlsDatagram(const uint8_t* data, size_t len) { return len > 0 && data[0] >= 20 && data[0] <= 63; }

// True when every record is complete, has a known content type (20-23, 25) and a DTLS version
// (0xfeff for 1.0 in a first ClientHello, 0xfefd for 1.2), and nothing trails the last one.
bool IsWellFormedDtlsDatagram(const uint8_t* data, size_t len);

}  // namespace webrtc
