/*
 * Runs one DTLS 1.2 association over the selected ICE pair and hands out SRTP keys when it
 * completes. mbedtls drives the handshake through callbacks: SendCallback writes to the
 * PacketTransport, and ReceiveCallback hands over the one datagram that OnPacket parked in
 * pending_. The timer pair keeps mbedtls's deadlines as a task posted on the network thread. Start
 * configures the context, and a client also sends its first flight; after that every datagram and
 * every timer expiry calls Step, which runs the handshake or, once connected, reads alerts.
 * ExportKeysCallback saves the keying material, which FinishHandshake splits into local and remote
 * SRTP keys after checking the peer's fingerprint. timer_generation_ and alive_ make a stale timer
 * task do nothing.
 */
#include "dtls/dtls_transport.h"

#include <mbedtls/error.h>
#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "dtls/dtls_record.h"

namespace webrtc {
namespace {

// RFC 5764 4.1.2, in order of preference; see srtp_keys.h for why GCM is absent.
const mbedtls_ssl_srtp_profile kSrtpProfiles[] = {MBEDTLS_TLS_SRTP_AES128_CM_HMAC_SHA1_80,
                                                  MBEDTLS_TLS_SRTP_AES128_CM_HMAC_SHA1_32, MBEDTLS_TLS_SRTP_UNSET};
// Key and salt lengths of both AES128-CM profiles: the export is 2 × (16 + 14) = 60 bytes.
constexpr size_t kSrtpKeyLen = 16;
constexpr size_t kSrtpSaltLen = 14;
// Retransmission of a lost flight starts after 250 ms and doubles up to 8 s, after which the handshake
// has failed; the connect time-out of the layer above may end it sooner.
constexpr uint32_t kHandshakeMinTimeoutMs = 250;
constexpr uint32_t kHandshakeMaxTimeoutMs = 8000;
// The server's cookie is bound to the client's transport address; this association has one peer, the
// selected pair's, and datagrams from any other never reach it.
constexpr unsigned char kPeerId[] = "selected-pair";

std::string ErrorText(int code) {
    char text[128];
    mbedtls_strerror(code, text, sizeof(text));
    // mbedtls_strerror writes a text of bounded length into the buffer.
    return text;
}

}  // namespace

DtlsTransport::DtlsTransport(DtlsTransportConfig config, PacketTransport* sender, TaskRunner* network,
                             const Clock* clock, DtlsEvents events)
    : config_(std::move(config)), sender_(sender), network_(network), clock_(clock), events_(std::move(events)) {
    // These are only initialised here; Configure sets them up on Start, and the destructor frees
    // them whatever happened in between.
    mbedtls_ssl_config_init(&conf_);
    mbedtls_ssl_init(&ssl_);
    mbedtls_ssl_cookie_init(&cookies_);
}

DtlsTransport::~DtlsTransport() {
    // alive_ is reset first, so a timer task still queued finds its weak pointer expired and
    // leaves the object alone.
    alive_.reset();
    mbedtls_ssl_free(&ssl_);
    mbedtls_ssl_config_free(&conf_);
    mbedtls_ssl_cookie_free(&cookies_);
}

bool DtlsTransport::Configure() {
    bool server = config_.role == DtlsRole::kServer;
    // Without a seeded random source or a certificate nothing is set up, and Start reports the
    // failure through Fail.
    if (!drbg_.ok() || !config_.certificate ||
        mbedtls_ssl_config_defaults(&conf_, server ? MBEDTLS_SSL_IS_SERVER : MBEDTLS_SSL_IS_CLIENT,
                                    MBEDTLS_SSL_TRANSPORT_DATAGRAM, MBEDTLS_SSL_PRESET_DEFAULT) != 0) {
        return false;
    }
    // DTLS 1.2 only (minor version 3 is DTLS 1.2 on a datagram transport).
    mbedtls_ssl_conf_min_version(&conf_, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_rng(&conf_, Drbg::Random, &drbg_);
    // The certificate is judged by its fingerprint after the handshake, not by a chain.
    mbedtls_ssl_conf_authmode(&conf_, MBEDTLS_SSL_VERIFY_OPTIONAL);
    mbedtls_ssl_conf_handshake_timeout(&conf_, kHandshakeMinTimeoutMs, kHandshakeMaxTimeoutMs);
    // Captures the master secret and the randoms during the handshake, so that the SRTP keys can
    // be derived once it ends.
    mbedtls_ssl_conf_export_keys_ext_cb(&conf_, ExportKeysCallback, this);
    if (mbedtls_ssl_conf_own_cert(&conf_, config_.certificate->certificate(), config_.certificate->key()) != 0 ||
        mbedtls_ssl_conf_dtls_srtp_protection_profiles(&conf_, kSrtpProfiles) != 0) {
        return false;
    }
    if (server) {
        // Only the server issues HelloVerify cookies, keyed from the session's own DRBG.
        if (mbedtls_ssl_cookie_setup(&cookies_, Drbg::Random, &drbg_) != 0) return false;
        mbedtls_ssl_conf_dtls_cookies(&conf_, mbedtls_ssl_cookie_write, mbedtls_ssl_cookie_check, &cookies_);
    }
    if (mbedtls_ssl_setup(&ssl_, &conf_) != 0) return false;
    // No timed receive: reads never block, and ReceiveCallback answers WANT_READ when no datagram
    // is pending.
    mbedtls_ssl_set_bio(&ssl_, this, SendCallback, ReceiveCallback, nullptr);
    mbedtls_ssl_set_timer_cb(&ssl_, this, SetTimerCallback, GetTimerCallback);
    mbedtls_ssl_set_mtu(&ssl_, config_.mtu);
    // The server's cookies are bound to this fixed id; Handshake sets it again after each session
    // reset.
    return !server || mbedtls_ssl_set_client_transport_id(&ssl_, kPeerId, sizeof(kPeerId)) == 0;
}

void DtlsTransport::Start() {
    // Only the first call acts; a failed or closed transport is never restarted.
    if (state_ != DtlsState::kNew) return;
    if (!Configure()) {
        Fail("DTLS could not be set up");
        return;
    }
    state_ = DtlsState::kConnecting;
    // A client sends its ClientHello now; a server waits for the first datagram in OnPacket.
    if (config_.role == DtlsRole::kClient) Step();
}

void DtlsTransport::OnPacket(const uint8_t* data, size_t len) {
    // Datagrams that arrive before Start, or after a failure or close, are ignored.
    if (state_ != DtlsState::kConnecting && state_ != DtlsState::kConnected) return;
    if (!IsWellFormedDtlsDatagram(data, len)) {
        CountDropped("a malformed DTLS datagram");
        return;
    }
    // pending_ points into the caller's buffer only while Step runs, and it is cleared afterwards,
    // so a timer-driven Step gets WANT_READ and never a stale pointer.
    pending_ = data;
    pending_len_ = len;
    Step();
    pending_ = nullptr;
}

void DtlsTransport::Step() {
    if (state_ == DtlsState::kConnecting) {
        Handshake();
    } else if (state_ == DtlsState::kConnected) {
        ReadAfterHandshake();
    }
}

void DtlsTransport::Handshake() {
    int ret = mbedtls_ssl_handshake(&ssl_);
    if (ret == MBEDTLS_ERR_SSL_HELLO_VERIFY_REQUIRED) {
        // The HelloVerifyRequest went out; nothing is kept until the client returns the cookie.
        mbedtls_ssl_session_reset(&ssl_);
        // The id is set again after the reset, as Configure does, so the returning ClientHello's
        // cookie is checked against the same peer.
        mbedtls_ssl_set_client_transport_id(&ssl_, kPeerId, sizeof(kPeerId));
        return;
    }
    // Either a flight went out or more input is needed; the next datagram or timer calls Step
    // again.
    if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) return;
    if (ret != 0 && config_.role == DtlsRole::kServer && ssl_.state <= MBEDTLS_SSL_CLIENT_HELLO) {
        // Nothing was answered but a cookie yet, so a bad ClientHello costs the server nothing.
        CountDropped("a ClientHello the server cannot take (" + ErrorText(ret) + ")");
        mbedtls_ssl_session_reset(&ssl_);
        mbedtls_ssl_set_client_transport_id(&ssl_, kPeerId, sizeof(kPeerId));
        return;
    }
    std::string reason;
    if (ret != 0) {
        // A return of 0 means the handshake finished. FinishHandshake then checks the peer and
        // derives the keys, and if it refuses, close_notify is sent before failing.
        Fail("DTLS handshake failed: " + ErrorText(ret));
    } else if (!FinishHandshake(&reason)) {
        mbedtls_ssl_close_notify(&ssl_);
        Fail(reason);
    }
}

bool DtlsTransport::FinishHandshake(std::string* reason) {
    if (!PeerCertificateMatches()) {
        *reason = "DTLS: the viewer's certificate does not match the fingerprint of its offer";
        return false;
    }
    mbedtls_dtls_srtp_info srtp;
    mbedtls_ssl_get_dtls_srtp_negotiation_result(&ssl_, &srtp);
    SrtpKeys keys;
    // The profile is taken from mbedtls's negotiation result; only the two AES128-CM profiles
    // offered are accepted.
    keys.profile = static_cast<SrtpProfile>(srtp.chosen_dtls_srtp_profile);
    if (keys.profile != SrtpProfile::kAes128CmHmacSha1_80 && keys.profile != SrtpProfile::kAes128CmHmacSha1_32) {
        *reason = "DTLS: no SRTP protection profile in common (use_srtp)";
        return false;
    }
    // ExportKeysCallback fills exported_ during the handshake; any size other than 60 means it
    // never ran.
    if (exported_.size() != 2 * (kSrtpKeyLen + kSrtpSaltLen)) {
        *reason = "DTLS: no keying material for SRTP";
        return false;
    }
    // RFC 5764 4.2: client key, server key, client salt, server salt.
    auto key_and_salt = [this](size_t which) {
        // which 0 is the client's half and 1 the server's. The key is bytes [16w, 16w+16) and the
        // salt starts at 32+14w, so the server's key is bytes 16..31 and its salt bytes 46..59.
        std::vector<uint8_t> out(exported_.begin() + which * kSrtpKeyLen,
                                 exported_.begin() + (which + 1) * kSrtpKeyLen);
        auto salt = exported_.begin() + 2 * kSrtpKeyLen + which * kSrtpSaltLen;
        out.insert(out.end(), salt, salt + kSrtpSaltLen);
        return out;
    };
    bool client = config_.role == DtlsRole::kClient;
    // Each end protects with its own role's half: the client sends with the client key and salt
    // and receives with the server's.
    keys.local = key_and_salt(client ? 0 : 1);
    keys.remote = key_and_salt(client ? 1 : 0);
    // The exported bytes are wiped once they are copied into keys.
    std::fill(exported_.begin(), exported_.end(), 0);
    // The state is set before on_connected runs, so it already reads as connected during the
    // callback.
    state_ = DtlsState::kConnected;
    RTC_LOG(LS_INFO) << "DTLS connected, SRTP profile " << static_cast<int>(keys.profile);
    if (events_.on_connected) events_.on_connected(keys);
    return true;
}

bool DtlsTransport::PeerCertificateMatches() const {
    const mbedtls_x509_crt* peer = mbedtls_ssl_get_peer_cert(&ssl_);
    // Only a 32-byte sha-256 fingerprint from the offer can match; any other algorithm fails.
    if (peer == nullptr || config_.remote_algorithm != "sha-256" || config_.remote_digest.size() != 32) return false;
    uint8_t digest[32];
    // raw holds the peer's DER certificate, hashed the same way as the local digest.
    mbedtls_sha256_ret(peer->raw.p, peer->raw.len, digest, 0);
    return std::equal(digest, digest + 32, config_.remote_digest.begin());
}

void DtlsTransport::ReadAfterHandshake() {
    // Nothing but alerts and retransmitted flights is expected once connected; reading handles both.
    unsigned char buffer[2048];
    // Every other result is ignored, WANT_READ and errors included; only close_notify ends the
    // association here.
    int ret = mbedtls_ssl_read(&ssl_, buffer, sizeof(buffer));
    if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
        // Marked closed before on_failed runs, so a later Fail or Close does not report again.
        state_ = DtlsState::kClosed;
        RTC_LOG(LS_INFO) << "DTLS closed by the viewer";
        if (events_.on_failed) events_.on_failed("DTLS closed by the viewer");
    }
}

void DtlsTransport::Close() {
    // close_notify is sent only once connected; a handshake in progress is abandoned without a
    // word.
    if (state_ == DtlsState::kConnected) mbedtls_ssl_close_notify(&ssl_);
    if (state_ != DtlsState::kFailed) state_ = DtlsState::kClosed;
    // Bumping the generation turns any queued timer task into a no-op.
    ++timer_generation_;
}

void DtlsTransport::CountDropped(const std::string& what) {
    // Logged at the 1st, 2nd, 4th, 8th... drop, so a flood costs a few lines.
    ++dropped_;
    // dropped_ & (dropped_ - 1) is zero only for powers of two, so the log fires at drops 1, 2, 4
    // and 8 but not at 3, 5, 6 or 7.
    if ((dropped_ & (dropped_ - 1)) == 0) RTC_LOG(LS_WARNING) << "DTLS dropped " << what << ", " << dropped_ << " so far";
}

void DtlsTransport::Fail(const std::string& reason) {
    // Only the first failure is reported; later ones, and any after a close, are dropped.
    if (state_ == DtlsState::kFailed || state_ == DtlsState::kClosed) return;
    state_ = DtlsState::kFailed;
    ++timer_generation_;
    RTC_LOG(LS_ERROR) << reason;
    if (events_.on_failed) events_.on_failed(reason);
}

int DtlsTransport::SendCallback(void* self, const unsigned char* data, size_t len) {
    // A datagram the pair cannot take now is lost like any other; the flight timer resends it.
    static_cast<DtlsTransport*>(self)->sender_->SendPacket(data, len);
    // Reports the whole length as sent even when SendPacket fails, so mbedtls carries on and the
    // loss is left to its retransmission timer.
    return static_cast<int>(len);
}

int DtlsTransport::ReceiveCallback(void* self, unsigned char* data, size_t len) {
    auto* transport = static_cast<DtlsTransport*>(self);
    // No parked datagram (a timer-driven Step, or one already handed over), so mbedtls waits for
    // more.
    if (transport->pending_ == nullptr) return MBEDTLS_ERR_SSL_WANT_READ;
    // A datagram longer than mbedtls's buffer is cut to len; each datagram is handed over at most
    // once.
    size_t n = std::min(len, transport->pending_len_);
    std::memcpy(data, transport->pending_, n);
    transport->pending_ = nullptr;
    return static_cast<int>(n);
}

void DtlsTransport::SetTimerCallback(void* self, uint32_t intermediate_ms, uint32_t final_ms) {
    auto* transport = static_cast<DtlsTransport*>(self);
    // Every set or cancel takes a new generation, so only the most recently posted task can run
    // Step.
    uint64_t generation = ++transport->timer_generation_;
    // final_ms of 0 is mbedtls cancelling the timer; -1 marks it off for GetTimerCallback.
    if (final_ms == 0) {
        transport->timer_intermediate_ms_ = transport->timer_final_ms_ = -1;
        return;
    }
    int64_t now = transport->clock_->NowMs();
    transport->timer_intermediate_ms_ = now + intermediate_ms;
    transport->timer_final_ms_ = now + final_ms;
    std::weak_ptr<bool> alive = transport->alive_;
    // The task fires at the final deadline only; the intermediate deadline is seen only when
    // mbedtls asks through GetTimerCallback.
    transport->network_->PostDelayedTask([alive, transport, generation] {
        if (alive.lock() && transport->timer_generation_ == generation) transport->Step();
    }, final_ms);
}

int DtlsTransport::GetTimerCallback(void* self) {
    auto* transport = static_cast<DtlsTransport*>(self);
    // mbedtls's timer contract: -1 cancelled, 0 no deadline passed, 1 intermediate passed, 2 final
    // passed.
    if (transport->timer_final_ms_ < 0) return -1;
    int64_t now = transport->clock_->NowMs();
    if (now >= transport->timer_final_ms_) return 2;
    return now >= transport->timer_intermediate_ms_ ? 1 : 0;
}

int DtlsTransport::ExportKeysCallback(void* self, const unsigned char* master, const unsigned char*, size_t, size_t,
                                      size_t, const unsigned char client_random[32],
                                      const unsigned char server_random[32], mbedtls_tls_prf_types prf) {
    // RFC 5705 4 with RFC 5764 4.2's label: PRF(master secret, label, client random + server random).
    unsigned char randoms[64];
    std::memcpy(randoms, client_random, 32);
    std::memcpy(randoms + 32, server_random, 32);
    auto* transport = static_cast<DtlsTransport*>(self);
    // Sized before the PRF runs, so FinishHandshake can tell from the length that an export took
    // place.
    transport->exported_.assign(2 * (kSrtpKeyLen + kSrtpSaltLen), 0);
    // 48 is the TLS master secret length; the 60-byte output is two 16-byte keys followed by two
    // 14-byte salts.
    return mbedtls_ssl_tls_prf(prf, master, 48, "EXTRACTOR-dtls_srtp", randoms, sizeof(randoms),
                               transport->exported_.data(), transport->exported_.size());
}

}  // namespace webrtc
