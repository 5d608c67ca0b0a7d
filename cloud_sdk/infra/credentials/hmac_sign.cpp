/*
 * Computes an HMAC of text under key with SHA-1 or SHA-256 through mbed TLS and returns it as
 * lowercase hex, 40 or 64 characters. Oversized inputs or an mbed TLS failure give nullopt.
 */
#include "infra/credentials/hmac_sign.h"

#include <mbedtls/md.h>

#include "hex_text/hex_text.h"

namespace tessera {
namespace {

mbedtls_md_type_t MdType(SignDigest digest) {
    // Any digest other than kSha1 maps to SHA-256.
    return digest == SignDigest::kSha1 ? MBEDTLS_MD_SHA1 : MBEDTLS_MD_SHA256;
}

}  // namespace

std::optional<std::string> HmacHex(SignDigest digest, std::string_view key, std::string_view text) {
    if (key.size() > kMaxSignKeyLength || text.size() > kMaxSignTextLength) return std::nullopt;
    const mbedtls_md_info_t* info = mbedtls_md_info_from_type(MdType(digest));
    if (info == nullptr) return std::nullopt;
    unsigned char output[MBEDTLS_MD_MAX_SIZE];
    if (mbedtls_md_hmac(info, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                        reinterpret_cast<const unsigned char*>(text.data()), text.size(), output) != 0) {
        return std::nullopt;
    }
    return hextext::LowerHex(output, mbedtls_md_get_size(info));
}

}  // namespace tessera
