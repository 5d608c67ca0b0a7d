// SRTP and SRTCP (RFC 3711) for one standard-path peer connection, with the keys DTLS exported: what the
// device sends is protected with its own key, the viewer's RTCP is checked and decrypted with the
// viewer's (replayed or forged packets are refused by libsrtp's replay window and tag check).
// Network thread only: a libsrtp session is not safe to share between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dtls/srtp_keys.h"

struct srtp_ctx_t_;

namespace webrtc {

class SrtpSession {
public:
    // The most bytes protection adds to a packet (tag, and the SRTCP index).
    static constexpr size_t kMaxOverhead = 16 + 4;

    // Null with a reason for an unknown profile or keys of the wrong size.
    static std::unique_ptr<SrtpSession> Create(const SrtpKeys& keys, std::string* error);
    ~SrtpSession();
    SrtpSession(const SrtpSession&) = delete;
    SrtpSession& operator=(const SrtpSession&) = delete;

    // In place; capacity must leave kMaxOverhead bytes after *len. False when the packet is refused.
    bool ProtectRtp(uint8_t* data, size_t* len, size_t capacity);
    bool ProtectRtcp(uint8_t* data, size_t* len, size_t capacity);
    // In place; false for a packet that is malformed, forged or replayed.
    bool UnprotectRtcp(uint8_t* data, size_t* len);

private:
    SrtpSession() = default;
    srtp_ctx_t_* outbound_ = nullptr;
    srtp_ctx_t_* inbound_ = nullptr;
};

}  // namespace webrtc
