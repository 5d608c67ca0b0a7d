/*
 * Writes the RTP fixed header with no padding and no CSRCs. On marked packets it adds the 4-byte
 * extension header with the encrypted profile value. HasEncryptedMark is the matching check, which
 * the RTX path uses to tell 12-byte headers from 16-byte ones.
 */
#include "rtp/rtp_header.h"

#include "base/byte_io.h"

namespace webrtc {
namespace {
constexpr uint8_t kVersion2 = 0x80;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kMarkerBit = 0x80;
}  // namespace

size_t WriteRtpHeader(const RtpHeader& header, uint8_t* out) {
    // Byte 0: version 2, with the extension bit only when the mark is wanted and a CSRC count of
    // 0.
    out[0] = static_cast<uint8_t>(kVersion2 | (header.encrypted_mark ? kExtensionBit : 0));
    // The payload type is masked to 7 bits so that it cannot spill into the marker bit.
    out[1] = static_cast<uint8_t>((header.marker ? kMarkerBit : 0) | (header.payload_type & 0x7F));
    StoreU16(out + 2, header.sequence_number);
    StoreU32(out + 4, header.timestamp);
    StoreU32(out + 8, header.ssrc);
    if (!header.encrypted_mark) return kRtpFixedHeaderSize;
    // RFC 3550 5.3.1: profile-defined 16 bits, then the extension length in 32-bit words (none).
    StoreU16(out + 12, kEncryptedProfile);
    StoreU16(out + 14, 0);
    return kRtpMarkedHeaderSize;
}

bool HasEncryptedMark(const uint8_t* packet, size_t len) {
    // The length test comes first so that bytes 12 and 13 are read only when they exist.
    return len >= kRtpMarkedHeaderSize && (packet[0] & kExtensionBit) != 0 && LoadU16(packet + 12) == kEncryptedProfile;
}

}  // namespace webrtc
