/*
 * Makes the device's DTLS identity in one pass. Generate runs Make on a new object, which creates
 * a P-256 key and writes a self-signed X.509 v3 certificate signed by that key. Make then parses
 * the certificate back and keeps its DER and its SHA-256 digest. Any failure returns null with a
 * reason, which MakeDeviceCertificate logs. FingerprintHex formats the digest for the answer's
 * fingerprint line.
 */
#include "dtls/dtls_certificate.h"

#include <mbedtls/sha256.h>

#include <ctime>

#include "base/log.h"
#include "dtls/drbg.h"

namespace webrtc {
namespace {

constexpr size_t kMaxDerSize = 1024;  // a P-256 self-signed certificate takes about 400 bytes
constexpr std::time_t kDaySeconds = 24 * 3600;

// X.509 validity in mbedtls's "YYYYMMDDhhmmss" form, UTC.
std::string ValidityTime(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    // "YYYYMMDDhhmmss" is 14 characters plus the terminator, so 16 bytes hold any four-digit year.
    char text[16];
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &utc);
    return text;
}

}  // namespace

DtlsCertificate::DtlsCertificate() {
    mbedtls_pk_init(&key_);
    mbedtls_x509_crt_init(&certificate_);
}

DtlsCertificate::~DtlsCertificate() {
    mbedtls_x509_crt_free(&certificate_);
    mbedtls_pk_free(&key_);
}

std::shared_ptr<DtlsCertificate> DtlsCertificate::Generate(std::string* error) {
    // The constructor is private, so the object is created with new inside the class.
    std::shared_ptr<DtlsCertificate> made(new DtlsCertificate());
    // On failure the shared_ptr releases the half-made object, and its destructor frees the key
    // and certificate contexts set up in the constructor.
    if (!made->Make(error)) return nullptr;
    return made;
}

bool DtlsCertificate::Make(std::string* error) {
    Drbg drbg;
    // The Drbg is local: the key, the serial and the signature need randomness only while Make
    // runs.
    if (!drbg.ok()) { *error = "no entropy for the DTLS key"; return false; }
    if (mbedtls_pk_setup(&key_, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)) != 0 ||
        mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key_), Drbg::Random, &drbg) != 0) {
        *error = "ECDSA P-256 key generation failed";
        return false;
    }
    mbedtls_x509write_cert writer;
    mbedtls_x509write_crt_init(&writer);
    mbedtls_mpi serial;
    mbedtls_mpi_init(&serial);
    // Browsers accept a day of clock skew before and renew theirs monthly; a camera runs for long.
    std::time_t now = std::time(nullptr);
    // Valid from one day before now to 365 days after: a certificate made at noon on day N runs
    // from noon on N-1 to noon on N+365.
    std::string not_before = ValidityTime(now - kDaySeconds), not_after = ValidityTime(now + 365 * kDaySeconds);
    unsigned char buffer[kMaxDerSize];
    int written = -1;
    // The serial number is eight random bytes; each setter must succeed before anything is signed.
    if (mbedtls_mpi_fill_random(&serial, 8, Drbg::Random, &drbg) == 0 &&
        mbedtls_x509write_crt_set_serial(&writer, &serial) == 0 &&
        mbedtls_x509write_crt_set_validity(&writer, not_before.c_str(), not_after.c_str()) == 0 &&
        mbedtls_x509write_crt_set_subject_name(&writer, "CN=ov-camera") == 0 &&
        mbedtls_x509write_crt_set_issuer_name(&writer, "CN=ov-camera") == 0) {
        mbedtls_x509write_crt_set_version(&writer, MBEDTLS_X509_CRT_VERSION_3);
        mbedtls_x509write_crt_set_md_alg(&writer, MBEDTLS_MD_SHA256);
        mbedtls_x509write_crt_set_subject_key(&writer, &key_);
        mbedtls_x509write_crt_set_issuer_key(&writer, &key_);
        // Returns the DER length on success or a negative mbedtls error; written stays -1 if any
        // setter failed.
        written = mbedtls_x509write_crt_der(&writer, buffer, sizeof(buffer), Drbg::Random, &drbg);
    }
    mbedtls_mpi_free(&serial);
    mbedtls_x509write_crt_free(&writer);
    // The DER is written at the end of the buffer.
    if (written <= 0 || mbedtls_x509_crt_parse_der(&certificate_, buffer + sizeof(buffer) - written, written) != 0) {
        *error = "self-signed certificate could not be written";
        return false;
    }
    // der_ keeps its own copy, since buffer lives on the stack.
    der_.assign(buffer + sizeof(buffer) - written, buffer + sizeof(buffer));
    // The final 0 selects SHA-256 rather than SHA-224.
    mbedtls_sha256_ret(der_.data(), der_.size(), digest_.data(), 0);
    return true;
}

std::string DtlsCertificate::FingerprintAttribute() const {
    return "sha-256 " + FingerprintHex(digest_.data(), digest_.size());
}

std::shared_ptr<DtlsCertificate> MakeDeviceCertificate() {
    std::string error;
    std::shared_ptr<DtlsCertificate> made = DtlsCertificate::Generate(&error);
    if (!made) {
        // Without a certificate the standard path cannot do DTLS, so the caller gets null.
        RTC_LOG(LS_ERROR) << "DTLS certificate: " << error << "; browsers cannot watch";
        return nullptr;
    }
    RTC_LOG(LS_INFO) << "DTLS certificate made, fingerprint " << made->FingerprintAttribute();
    return made;
}

std::string FingerprintHex(const uint8_t* digest, size_t len) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Two upper-case hex digits per byte with colons between them: bytes 0xAB 0x0C give "AB:0C".
    for (size_t i = 0; i < len; ++i) {
        if (i > 0) out += ':';
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

}  // namespace webrtc
