// Datagrams from a viewer, as the DTLS transport receives them on the selected pair: byte 0 picks the
// device's role, then each datagram is a 2-byte big-endian length and its bytes. Nothing may crash,
// leak or hang, and a datagram the record check refuses must be counted as dropped.
#include <cstdlib>
#include <memory>

#include "../media/manual_runtime.h"
#include "dtls/dtls_record.h"
#include "dtls/dtls_transport.h"

namespace {

class NullTransport final : public webrtc::PacketTransport {
public:
    bool SendPacket(const uint8_t*, size_t) override { return true; }
};

const std::shared_ptr<const webrtc::DtlsCertificate>& Certificate() {
    static std::shared_ptr<const webrtc::DtlsCertificate> certificate = [] {
        std::string error;
        auto made = webrtc::DtlsCertificate::Generate(&error);
        if (!made) abort();
        return made;
    }();
    return certificate;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    webrtc::ManualClock clock;
    webrtc::ManualTaskRunner runner(&clock);
    NullTransport sender;
    webrtc::DtlsTransportConfig config;
    config.role = data[0] & 1 ? webrtc::DtlsRole::kClient : webrtc::DtlsRole::kServer;
    config.certificate = Certificate();
    config.remote_algorithm = "sha-256";
    config.remote_digest.assign(Certificate()->digest().begin(), Certificate()->digest().end());
    webrtc::DtlsTransport dtls(config, &sender, &runner, &clock, {});
    dtls.Start();
    for (size_t at = 1; at + 2 <= size;) {
        size_t len = std::min<size_t>(static_cast<size_t>(data[at]) << 8 | data[at + 1], size - at - 2);
        const uint8_t* datagram = data + at + 2;
        uint64_t dropped = dtls.dropped();
        bool connected_before = dtls.state() == webrtc::DtlsState::kConnecting;
        dtls.OnPacket(datagram, len);
        if (connected_before && !webrtc::IsWellFormedDtlsDatagram(datagram, len) && dtls.dropped() != dropped + 1) abort();
        at += 2 + len;
        runner.AdvanceMs(300);
    }
    return 0;
}
