// The selective payload encryption of marked packets: AES-128-CBC over the bytes after the 16-byte
// marked header, whole blocks only, with a fixed initialisation vector restarted for every packet.
#pragma once

#include <mbedtls/aes.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace webrtc {

class PayloadCipher {
public:
    explicit PayloadCipher(const std::array<uint8_t, 16>& key);
    ~PayloadCipher();
    PayloadCipher(const PayloadCipher&) = delete;
    PayloadCipher& operator=(const PayloadCipher&) = delete;

    // Encrypts a marked packet in place; returns the number of bytes encrypted (a multiple of 16, 0 when
    // fewer than 16 bytes follow the header; the tail that does not fill a block stays in clear).
    size_t EncryptMarkedPacket(uint8_t* packet, size_t len);

private:
    mbedtls_aes_context aes_;
};

}  // namespace webrtc
