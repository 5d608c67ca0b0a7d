// The device's DTLS identity on the standard media path: an ECDSA P-256 key and a self-signed
// certificate, made once per peer-connection factory (so once per Kor_peerConn_init) and then shared,
// read only, by every DTLS session on the network thread. Viewers trust it by the fingerprint the answer
// carries (RFC 8122), not by a chain.
#pragma once

#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace webrtc {

class DtlsCertificate {
public:
    // Null with a reason when the key or the certificate cannot be made.
    static std::shared_ptr<DtlsCertificate> Generate(std::string* error);
    ~DtlsCertificate();
    DtlsCertificate(const DtlsCertificate&) = delete;
    DtlsCertificate& operator=(const DtlsCertificate&) = delete;

    const std::vector<uint8_t>& der() const { return der_; }
    // SHA-256 of the DER certificate.
    const std::array<uint8_t, 32>& digest() const { return digest_; }
    // The value of the answer's "a=fingerprint:" line: "sha-256 AB:CD:...".
    std::string FingerprintAttribute() const;

    // For mbedtls_ssl_conf_own_cert, which takes them mutable but only reads them.
    mbedtls_x509_crt* certificate() const { return &certificate_; }
    mbedtls_pk_context* key() const { return &key_; }

private:
    DtlsCertificate();
    bool Make(std::string* error);

    mutable mbedtls_pk_context key_;
    mutable mbedtls_x509_crt certificate_;
    std::vector<uint8_t> der_;
    std::array<uint8_t, 32> digest_{};
};

// Generate() with one log line either way: the fingerprint, or why the standard path is unavailable.
std::shared_ptr<DtlsCertificate> MakeDeviceCertificate();

// "AB:CD:..." in upper case, as RFC 8122 5 writes a fingerprint.
std::string FingerprintHex(const uint8_t* digest, size_t len);

}  // namespace webrtc
