// The device's DTLS identity, read back by openssl, and the DTLS role the answer takes.
#include "dtls/dtls_certificate.h"

#include <gtest/gtest.h>

#include <fstream>

#include "dtls/dtls_role.h"
#include "net.h"
#include "process.h"

namespace webrtc {
namespace {

using testsupport::CaptureCommand;
using testsupport::TempDir;

// Checks the generated certificate with the openssl command-line tool: the curve and signature
// algorithm, the fingerprint in two formats, self-verification, and that a second generation gives
// a different digest.
TEST(DtlsCertificate, IsASelfSignedP256CertificateWhoseFingerprintOpensslAgreesWith) {
    std::string error;
    auto certificate = DtlsCertificate::Generate(&error);
    ASSERT_TRUE(certificate) << error;
    TempDir dir;
    std::string der = dir.File("device.der"), pem = dir.File("device.pem");
    // Writes the DER bytes to a file so openssl can read them.
    std::ofstream(der, std::ios::binary)
        .write(reinterpret_cast<const char*>(certificate->der().data()), certificate->der().size());
    std::string text = CaptureCommand("openssl x509 -inform DER -in " + der + " -noout -text");
    EXPECT_NE(text.find("ASN1 OID: prime256v1"), std::string::npos) << text;
    EXPECT_NE(text.find("Signature Algorithm: ecdsa-with-SHA256"), std::string::npos) << text;
    std::string fingerprint = CaptureCommand("openssl x509 -inform DER -in " + der + " -noout -fingerprint -sha256");
    // openssl prints the SHA-256 fingerprint after "sha256 Fingerprint=" and ends it with a
    // newline; it must equal FingerprintHex of the 32-byte digest.
    EXPECT_EQ(fingerprint, "sha256 Fingerprint=" + FingerprintHex(certificate->digest().data(), 32) + "\n");
    // 19 is the length of "sha256 Fingerprint=", and 95 is 32 bytes × 2 digits + 31 separators, so
    // the trailing newline is left out.
    EXPECT_EQ(certificate->FingerprintAttribute(), "sha-256 " + fingerprint.substr(19, 95));
    // Self-signed: it verifies with itself as the only trust anchor.
    ASSERT_EQ(testsupport::RunCommand("openssl x509 -inform DER -in " + der + " -out " + pem), 0);
    EXPECT_EQ(CaptureCommand("openssl verify -CAfile " + pem + " " + pem + " 2>&1"), pem + ": OK\n");

    auto another = DtlsCertificate::Generate(&error);
    ASSERT_TRUE(another) << error;
    // A second Generate gives a different digest, so each call makes a new certificate rather than
    // returning a cached one.
    EXPECT_NE(another->digest(), certificate->digest());
}

TEST(DtlsRole, TheAnswerIsActiveUnlessTheOfferInsistsOnIt) {
    struct Case {
        const char* offer_setup;
        bool ok;
        DtlsRole role;
        const char* answer_setup;
    };
    // actpass and passive offers get "active" (client); active and empty offers get "passive"
    // (server). holdconn fails, and so does "ACTPASS", so matching is case-sensitive.
    const Case cases[] = {
        {"actpass", true, DtlsRole::kClient, "active"}, {"passive", true, DtlsRole::kClient, "active"},
        {"active", true, DtlsRole::kServer, "passive"}, {"", true, DtlsRole::kServer, "passive"},
        {"holdconn", false, DtlsRole::kServer, ""},      {"ACTPASS", false, DtlsRole::kServer, ""},
    };
    for (const Case& c : cases) {
        DtlsRole role = DtlsRole::kServer;
        ASSERT_EQ(AnswerDtlsRole(c.offer_setup, &role), c.ok) << c.offer_setup;
        // For a refused offer only the return value is checked, not the role.
        if (!c.ok) continue;
        EXPECT_EQ(role, c.role) << c.offer_setup;
        EXPECT_STREQ(AnswerSetup(role), c.answer_setup) << c.offer_setup;
    }
}

}  // namespace
}  // namespace webrtc
