/*
 * Computes HMAC-SHA-1 over the parts fed in order, as if they were concatenated, through mbedtls's
 * generic message-digest API.
 */
#include "stun/hmac_sha1.h"

#include <mbedtls/md.h>

namespace webrtc {

std::array<uint8_t, kSha1Size> HmacSha1(std::string_view key, std::initializer_list<std::string_view> parts) {
    std::array<uint8_t, kSha1Size> digest{};
    mbedtls_md_context_t ctx;
    mbedtls_md_init(&ctx);
    const mbedtls_md_info_t* info = mbedtls_md_info_from_type(MBEDTLS_MD_SHA1);
    // If setup or the key start fails, the zero-filled digest is returned; the context is freed
    // either way.
    if (mbedtls_md_setup(&ctx, info, 1) == 0 &&
        mbedtls_md_hmac_starts(&ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size()) == 0) {
        for (std::string_view part : parts) {
            mbedtls_md_hmac_update(&ctx, reinterpret_cast<const unsigned char*>(part.data()), part.size());
        }
        mbedtls_md_hmac_finish(&ctx, digest.data());
    }
    mbedtls_md_free(&ctx);
    return digest;
}

}  // namespace webrtc
