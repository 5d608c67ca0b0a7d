/*
 * Wraps two libsrtp contexts built from the keys DTLS exported: an outbound one keyed with the
 * local master key and salt, and an inbound one keyed with the remote material. Create starts the
 * library once, checks that both keys are 30 bytes, then builds each context from the profile's
 * policy. Every per-packet call goes through Apply, which converts the length to libsrtp's int and
 * turns its status into a bool.
 */
#include "srtp/srtp_session.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>

namespace webrtc {
namespace {

// A 16-byte AES-128 master key followed by a 14-byte master salt.
constexpr size_t kMasterKeyAndSalt = 30;
// Inbound RTCP replay window, in packets (RFC 3711 3.3.2 asks for at least 64).
constexpr unsigned long kReplayWindow = 1024;

bool LibraryReady() {
    static std::once_flag once;
    static bool ready = false;
    // call_once runs srtp_init a single time; a failed start is cached, so every later Create
    // fails too.
    std::call_once(once, [] { ready = srtp_init() == srtp_err_status_ok; });
    return ready;
}

// RFC 5764 4.1.2: the profile's SRTP tag length; SRTCP always carries the 80-bit tag.
bool SetPolicy(SrtpProfile profile, srtp_policy_t* policy) {
    if (profile == SrtpProfile::kAes128CmHmacSha1_80) {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy->rtp);
    } else if (profile == SrtpProfile::kAes128CmHmacSha1_32) {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy->rtp);
    } else {
        return false;
    }
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy->rtcp);
    return true;
}

srtp_t MakeContext(SrtpProfile profile, const std::vector<uint8_t>& key, srtp_ssrc_type_t direction) {
    srtp_policy_t policy;
    // Zeroing leaves every policy field this code does not set at zero.
    std::memset(&policy, 0, sizeof(policy));
    if (!SetPolicy(profile, &policy)) return nullptr;
    unsigned char material[kMasterKeyAndSalt];
    // Reads exactly 30 bytes, which is why Create rejects keys of any other size before this is
    // called.
    std::memcpy(material, key.data(), sizeof(material));
    policy.ssrc.type = direction;
    policy.key = material;
    policy.window_size = kReplayWindow;
    // A retransmission from the store repeats a sequence number with the same payload (RFC 4588 without
    // RTX), which RFC 3711 allows a sender.
    policy.allow_repeat_tx = 1;
    srtp_t context = nullptr;
    if (srtp_create(&context, &policy) != srtp_err_status_ok) return nullptr;
    return context;
}

// On success *len becomes the packet's new length; on failure or a null context it is left
// unchanged.
bool Apply(srtp_err_status_t (*op)(srtp_t, void*, int*), srtp_t context, uint8_t* data, size_t* len) {
    int n = static_cast<int>(*len);
    if (context == nullptr || op(context, data, &n) != srtp_err_status_ok) return false;
    *len = static_cast<size_t>(n);
    return true;
}

}  // namespace

std::unique_ptr<SrtpSession> SrtpSession::Create(const SrtpKeys& keys, std::string* error) {
    if (!LibraryReady()) {
        *error = "libsrtp could not start";
        return nullptr;
    }
    if (keys.local.size() != kMasterKeyAndSalt || keys.remote.size() != kMasterKeyAndSalt) {
        *error = "SRTP keys of the wrong size";
        return nullptr;
    }
    std::unique_ptr<SrtpSession> session(new SrtpSession());
    session->outbound_ = MakeContext(keys.profile, keys.local, ssrc_any_outbound);
    session->inbound_ = MakeContext(keys.profile, keys.remote, ssrc_any_inbound);
    // When only one context was made, returning drops the session, and its destructor deallocates
    // the one that exists.
    if (session->outbound_ == nullptr || session->inbound_ == nullptr) {
        *error = "no SRTP session for profile " + std::to_string(static_cast<int>(keys.profile));
        return nullptr;
    }
    return session;
}

SrtpSession::~SrtpSession() {
    if (outbound_) srtp_dealloc(outbound_);
    if (inbound_) srtp_dealloc(inbound_);
}

bool SrtpSession::ProtectRtp(uint8_t* data, size_t* len, size_t capacity) {
    // The capacity test runs first and short-circuits, so libsrtp never writes a tag past the
    // caller's buffer.
    return capacity >= *len + kMaxOverhead && Apply(srtp_protect, outbound_, data, len);
}

bool SrtpSession::ProtectRtcp(uint8_t* data, size_t* len, size_t capacity) {
    return capacity >= *len + kMaxOverhead && Apply(srtp_protect_rtcp, outbound_, data, len);
}

// Uses the inbound context, keyed with the viewer's material; the device's own outbound key is
// never used here.
bool SrtpSession::UnprotectRtcp(uint8_t* data, size_t* len) { return Apply(srtp_unprotect_rtcp, inbound_, data, len); }

}  // namespace webrtc
