// One DTLS 1.2 association (RFC 6347) over a peer connection's selected ICE pair, keying SRTP as RFC 5764
// describes: use_srtp in the hello, keys from the exporter. The peer's certificate is accepted when its
// SHA-256 digest is the fingerprint of the viewer's offer (RFC 8122); no chain is checked. As the server
// it answers a first ClientHello with a HelloVerify cookie. Everything, retransmission timers included,
// runs on the network thread; the datagrams it is fed are those whose first byte is 20-63 (RFC 7983).
#pragma once

#include <mbedtls/ssl.h>
#include <mbedtls/ssl_cookie.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/packet_transport.h"
#include "base/task_runner.h"
#include "dtls/drbg.h"
#include "dtls/dtls_certificate.h"
#include "dtls/dtls_role.h"
#include "dtls/srtp_keys.h"

namespace webrtc {

enum class DtlsState { kNew, kConnecting, kConnected, kFailed, kClosed };

struct DtlsTransportConfig {
    DtlsRole role = DtlsRole::kServer;
    std::shared_ptr<const DtlsCertificate> certificate;
    std::string remote_algorithm;         // from the offer; only "sha-256" is accepted
    std::vector<uint8_t> remote_digest;
    uint16_t mtu = 1200;
};

// Raised on the network thread.
struct DtlsEvents {
    std::function<void(const SrtpKeys&)> on_connected;
    std::function<void(const std::string& reason)> on_failed;  // once; the association is over
};

class DtlsTransport {
public:
    DtlsTransport(DtlsTransportConfig config, PacketTransport* sender, TaskRunner* network, const Clock* clock,
                  DtlsEvents events);
    ~DtlsTransport();
    DtlsTransport(const DtlsTransport&) = delete;
    DtlsTransport& operator=(const DtlsTransport&) = delete;

    // Once the ICE pair is selected: the client sends its ClientHello, the server waits for one.
    void Start();
    // One datagram from the selected pair.
    void OnPacket(const uint8_t* data, size_t len);
    // Sends close_notify when connected; no event follows.
    void Close();
    DtlsState state() const { return state_; }
    // Datagrams dropped as malformed or refused before the handshake committed to them.
    uint64_t dropped() const { return dropped_; }

private:
    static int SendCallback(void* self, const unsigned char* data, size_t len);
    static int ReceiveCallback(void* self, unsigned char* data, size_t len);
    static void SetTimerCallback(void* self, uint32_t intermediate_ms, uint32_t final_ms);
    static int GetTimerCallback(void* self);
    static int ExportKeysCallback(void* self, const unsigned char* master, const unsigned char*, size_t, size_t,
                                  size_t, const unsigned char client_random[32],
                                  const unsigned char server_random[32], mbedtls_tls_prf_types prf);

    bool Configure();
    void Step();
    void Handshake();
    void ReadAfterHandshake();
    bool FinishHandshake(std::string* reason);
    bool PeerCertificateMatches() const;
    void Fail(const std::string& reason);
    void CountDropped(const std::string& what);

    DtlsTransportConfig config_;
    PacketTransport* sender_;
    TaskRunner* network_;
    const Clock* clock_;
    DtlsEvents events_;
    DtlsState state_ = DtlsState::kNew;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // lets queued timer tasks see the end

    Drbg drbg_;
    mbedtls_ssl_config conf_;
    mbedtls_ssl_context ssl_;
    mbedtls_ssl_cookie_ctx cookies_;
    const uint8_t* pending_ = nullptr;  // the datagram being fed, during OnPacket only
    size_t pending_len_ = 0;
    int64_t timer_intermediate_ms_ = -1;  // absolute clock times; -1 when the timer is off
    int64_t timer_final_ms_ = -1;
    uint64_t timer_generation_ = 0;
    uint64_t dropped_ = 0;
    std::vector<uint8_t> exported_;  // client key, server key, client salt, server salt
};

}  // namespace webrtc
