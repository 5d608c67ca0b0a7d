/*
 * Copies an RTP packet of this stack into its RTX form, keeping the timestamp and the marker bit.
 * It swaps the payload type, sequence number and SSRC, and puts the original sequence number in
 * front of the payload.
 */
#include "rtp/rtx_packet.h"

#include <cstring>

#include "base/byte_io.h"
#include "rtp/rtp_header.h"

namespace webrtc {

size_t WriteRtxPacket(const uint8_t* original, size_t len, uint8_t rtx_payload_type, uint16_t rtx_sequence_number,
                      uint32_t rtx_ssrc, uint8_t* out) {
    // A marked header is 16 bytes, and its extension is copied with it.
    size_t header_size = HasEncryptedMark(original, len) ? kRtpMarkedHeaderSize : kRtpFixedHeaderSize;
    if (len < header_size) return 0;
    std::memcpy(out, original, header_size);
    out[1] = static_cast<uint8_t>((original[1] & 0x80) | (rtx_payload_type & 0x7F));
    StoreU16(out + 2, rtx_sequence_number);
    StoreU32(out + 8, rtx_ssrc);
    // The original sequence number still sits at bytes 2 and 3 of original, because only out was
    // changed.
    std::memcpy(out + header_size, original + 2, 2);  // OSN
    std::memcpy(out + header_size + 2, original + header_size, len - header_size);
    // Example: a marked 1016-byte packet becomes 16 header bytes, 2 bytes of original sequence
    // number and 1000 payload bytes, 1018 in all.
    return len + 2;
}

}  // namespace webrtc
