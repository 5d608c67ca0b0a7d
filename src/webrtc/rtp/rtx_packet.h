// Retransmission packets of RFC 4588 4.1: the original header (its extension included) under the
// retransmission stream's payload type, sequence number and SSRC, then the original sequence number,
// then the original payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

// Writes the RTX form of original (an RTP packet this stack wrote) into out, which has room for
// len + 2 bytes; returns its length, or 0 when original is not such a packet.
size_t WriteRtxPacket(const uint8_t* original, size_t len, uint8_t rtx_payload_type, uint16_t rtx_sequence_number,
                      uint32_t rtx_ssrc, uint8_t* out);

}  // namespace webrtc
