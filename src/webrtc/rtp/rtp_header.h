// RTP fixed header (RFC 3550 5.1) as the send path writes it: no CSRCs, and on marked packets the one
// header extension whose profile value 0xBBBB tells the viewer that the payload is encrypted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

constexpr size_t kRtpFixedHeaderSize = 12;
// Fixed header plus the 4-byte extension header (profile 0xBBBB, length 0): the payload starts here.
constexpr size_t kRtpMarkedHeaderSize = 16;
constexpr uint16_t kEncryptedProfile = 0xBBBB;

struct RtpHeader {
    uint8_t payload_type = 0;
    bool marker = false;
    bool encrypted_mark = false;  // adds the 0xBBBB extension
    uint16_t sequence_number = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
};

// Writes the header into out (room for kRtpMarkedHeaderSize bytes); returns its size, 12 or 16.
size_t WriteRtpHeader(const RtpHeader& header, uint8_t* out);

// True when packet is an RTP packet carrying the 0xBBBB mark: X bit set and bytes 12-13 = BB BB.
bool HasEncryptedMark(const uint8_t* packet, size_t len);

}  // namespace webrtc
