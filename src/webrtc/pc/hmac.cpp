/*
 * Computes HMAC-SHA1 for the signalling layer, copying the digest bytes unchanged into a string;
 * rejects other algorithm names.
 */
#include "pc/hmac.h"

#include "stun/hmac_sha1.h"

namespace webrtc {

bool ComputeHmac(const std::string& algorithm, const std::string& key, const std::string& data, std::string* digest) {
    if (algorithm != "sha-1") return false;
    auto mac = HmacSha1(key, {data});
    digest->assign(reinterpret_cast<const char*>(mac.data()), mac.size());
    return true;
}

}  // namespace webrtc
