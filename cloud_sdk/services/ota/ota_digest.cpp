/*
 * Runs MD5 and SHA-256 over the same firmware bytes with mbedTLS. Update feeds both contexts, and
 * Restart starts both over. The hex getters finish cloned contexts, so the running state stays
 * open for more Update calls.
 */
#include "services/ota/ota_digest.h"

#include "hex_text/hex_text.h"

namespace tessera {

FirmwareDigest::FirmwareDigest() {
    mbedtls_md5_init(&md5_);
    mbedtls_sha256_init(&sha256_);
    // Both contexts are initialised before they are started, so Restart comes last.
    Restart();
}

FirmwareDigest::~FirmwareDigest() {
    mbedtls_md5_free(&md5_);
    mbedtls_sha256_free(&sha256_);
}

void FirmwareDigest::Restart() {
    mbedtls_md5_starts_ret(&md5_);
    // The 0 selects SHA-256 rather than SHA-224.
    mbedtls_sha256_starts_ret(&sha256_, 0);
}

void FirmwareDigest::Update(const char* bytes, size_t length) {
    auto* data = reinterpret_cast<const unsigned char*>(bytes);
    mbedtls_md5_update_ret(&md5_, data, length);
    mbedtls_sha256_update_ret(&sha256_, data, length);
}

// Finishing works on copies, so the running digests can go on.
std::string FirmwareDigest::Md5Hex() {
    mbedtls_md5_context copy;
    mbedtls_md5_init(&copy);
    mbedtls_md5_clone(&copy, &md5_);
    unsigned char digest[16];
    mbedtls_md5_finish_ret(&copy, digest);
    mbedtls_md5_free(&copy);
    return hextext::LowerHex(digest, sizeof(digest));
}

std::string FirmwareDigest::Sha256Hex() {
    mbedtls_sha256_context copy;
    mbedtls_sha256_init(&copy);
    mbedtls_sha256_clone(&copy, &sha256_);
    unsigned char digest[32];
    mbedtls_sha256_finish_ret(&copy, digest);
    mbedtls_sha256_free(&copy);
    return hextext::LowerHex(digest, sizeof(digest));
}

}  // namespace tessera
