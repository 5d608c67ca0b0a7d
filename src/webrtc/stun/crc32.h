// CRC-32 (ISO 3309, polynomial 0xEDB88320 reflected), as the STUN FINGERPRINT uses it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

uint32_t Crc32(const uint8_t* data, size_t len);

}  // namespace webrtc
