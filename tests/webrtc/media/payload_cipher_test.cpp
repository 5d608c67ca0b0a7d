/*
 * Checks PayloadCipher against a separate mbedtls AES-128-CBC decryption: bytes before the payload
 * stay clear, only the payload rounded down to whole 16-byte blocks is encrypted, the tail stays
 * clear, and identical packets encrypt identically. The test takes the marked header as ending at
 * byte 16.
 */
#include "media/payload_cipher.h"

#include <gtest/gtest.h>
#include <mbedtls/aes.h>

#include <cstring>
#include <vector>

#include "rtp/rtp_header.h"

namespace webrtc {
namespace {

const std::array<uint8_t, 16> kKey = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};

// Takes the packet by value, decrypts whole bytes in place from byte 16 with the key and
// initialisation vector the cipher is expected to use, and returns the copy.
std::vector<uint8_t> Decrypt(std::vector<uint8_t> packet, size_t whole) {
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    mbedtls_aes_setkey_dec(&aes, kKey.data(), 128);
    unsigned char iv[16];
    std::memcpy(iv, "0123456789ABCDEF", 16);
    mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, whole, iv, packet.data() + 16, packet.data() + 16);
    mbedtls_aes_free(&aes);
    return packet;
}

// Whole 16-byte blocks after the marked header are encrypted, the rest stays in clear; each packet
// starts again from the fixed initialisation vector.
TEST(PayloadCipherTest, EncryptsWholeBlocksAfterTheMarkedHeader) {
    const struct {
        size_t payload, encrypted;
    } cases[] = {{45, 32}, {15, 0}, {16, 16}, {0, 0}, {1182, 1168}};
    PayloadCipher cipher(kKey);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        std::vector<uint8_t> packet(kRtpMarkedHeaderSize + c.payload);
        for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i);
        std::vector<uint8_t> clear = packet;
        ASSERT_EQ(cipher.EncryptMarkedPacket(packet.data(), packet.size()), c.encrypted);
        EXPECT_EQ(std::memcmp(packet.data(), clear.data(), 16), 0);
        // The tail past the last whole block must be unchanged.
        EXPECT_EQ(std::memcmp(packet.data() + 16 + c.encrypted, clear.data() + 16 + c.encrypted, c.payload - c.encrypted), 0);
        if (c.encrypted) {
            // When anything was encrypted, the first block must differ from the clear text.
            EXPECT_NE(std::memcmp(packet.data() + 16, clear.data() + 16, 16), 0);
        }
        // Decryption must give back the whole original packet, header and tail included.
        EXPECT_EQ(Decrypt(packet, c.encrypted), clear);
    }
}

TEST(PayloadCipherTest, SamePayloadEncryptsAlikeEveryTime) {
    PayloadCipher cipher(kKey);
    std::vector<uint8_t> a(16 + 64, 5), b(16 + 64, 5);
    cipher.EncryptMarkedPacket(a.data(), a.size());
    cipher.EncryptMarkedPacket(b.data(), b.size());
    // No per-packet vector or counter: two identical packets give identical ciphertext.
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace webrtc
