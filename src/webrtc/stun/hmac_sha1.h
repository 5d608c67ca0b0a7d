// HMAC-SHA-1 (RFC 2104), the keyed digest of STUN MESSAGE-INTEGRITY and of the answer's signature line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace webrtc {

constexpr size_t kSha1Size = 20;

// The digest of the concatenation of the parts.
std::array<uint8_t, kSha1Size> HmacSha1(std::string_view key, std::initializer_list<std::string_view> parts);

}  // namespace webrtc
