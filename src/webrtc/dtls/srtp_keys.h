// What DTLS hands the SRTP layer (RFC 5764 4.1.2, 4.2): the negotiated protection profile and the keying
// material of each direction.
#pragma once

#include <cstdint>
#include <vector>

namespace webrtc {

// RFC 5764 4.1.2 profile numbers. mbedtls 2.28's DTLS-SRTP knows only the AES-CM/HMAC-SHA1 and NULL
// profiles, so AEAD_AES_128_GCM (RFC 7714, 0x0007) is never negotiated, even when both sides list it.
enum class SrtpProfile : uint16_t {
    kNone = 0,
    kAes128CmHmacSha1_80 = 0x0001,
    kAes128CmHmacSha1_32 = 0x0002,
};

struct SrtpKeys {
    SrtpProfile profile = SrtpProfile::kNone;
    // Master key (16 bytes) followed by master salt (14 bytes), as libsrtp takes them.
    std::vector<uint8_t> local;   // protects what this end sends
    std::vector<uint8_t> remote;  // unprotects what the peer sends
};

}  // namespace webrtc
