// Our DTLS endpoint against openssl's s_client and s_server on loopback UDP: the handshake in both roles
// with use_srtp, and SRTP keys equal to the keying material openssl exports under RFC 5764's label.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mbedtls/sha256.h>
#include <mbedtls/x509_crt.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../media/manual_runtime.h"
#include "dtls/dtls_transport.h"
#include "net.h"
#include "process.h"

namespace webrtc {
namespace {

using testsupport::ChildProcess;
using testsupport::TempDir;

// Offers only the SRTP profile the test expects and makes openssl print 60 bytes exported under
// the DTLS-SRTP label: two 16-byte master keys, then two 14-byte salts.
constexpr char kLabelArgs[] = "-use_srtp SRTP_AES128_CM_SHA1_80 -keymatexport EXTRACTOR-dtls_srtp -keymatexportlen 60";

// A UDP socket on 127.0.0.1 whose peer is fixed, or learnt from the first datagram.
class UdpLink final : public PacketTransport {
public:
    // Binds to loopback with sin_port left 0, so the kernel picks a free port, which port() reads
    // back.
    UdpLink() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    }
    ~UdpLink() override { close(fd_); }
    // Fixes the peer in advance, for the case where openssl is the server and its port is known
    // before anything arrives.
    void SetPeer(int port) {
        peer_.sin_family = AF_INET;
        peer_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peer_.sin_port = htons(static_cast<uint16_t>(port));
    }
    int port() const {
        sockaddr_in local{};
        socklen_t len = sizeof(local);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
        return ntohs(local.sin_port);
    }
    // Fails while no peer is known, that is before SetPeer or the first datagram, because
    // peer_.sin_port stays 0 until then; a short write also counts as failure.
    bool SendPacket(const uint8_t* data, size_t len) override {
        return peer_.sin_port != 0 &&
               sendto(fd_, data, len, 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof(peer_)) == static_cast<ssize_t>(len);
    }
    // Feeds what arrives within wait_ms to dtls.
    void Pump(DtlsTransport& dtls, int wait_ms) {
        pollfd p{fd_, POLLIN, 0};
        // Waits at most wait_ms and reads at most one datagram per call, so the caller has to call
        // it in a loop.
        if (poll(&p, 1, wait_ms) <= 0) return;
        uint8_t buffer[4096];
        sockaddr_in from{};
        socklen_t from_len = sizeof(from);
        ssize_t n = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n <= 0 || from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return;
        if (peer_.sin_port == 0) peer_ = from;
        dtls.OnPacket(buffer, static_cast<size_t>(n));
    }

private:
    int fd_;
    sockaddr_in peer_{};
};

// SHA-256 over the certificate's DER bytes (crt.raw), the fingerprint our transport compares with
// what the peer presents; the final 0 passed to mbedtls_sha256_ret selects SHA-256 rather than
// SHA-224.
std::vector<uint8_t> PemDigest(const std::string& path) {
    mbedtls_x509_crt crt;
    mbedtls_x509_crt_init(&crt);
    std::vector<uint8_t> digest(32);
    EXPECT_EQ(mbedtls_x509_crt_parse_file(&crt, path.c_str()), 0);
    mbedtls_sha256_ret(crt.raw.p, crt.raw.len, digest.data(), 0);
    mbedtls_x509_crt_free(&crt);
    return digest;
}

// Takes two hex digits per byte; a trailing odd digit is ignored.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// RFC 5764 4.2: client key 16, server key 16, client salt 14, server salt 14.
std::vector<uint8_t> KeyAndSalt(const std::vector<uint8_t>& material, bool client) {
    // For the client this takes bytes 0..15 (its key) then 32..45 (its salt), 30 bytes in all; the
    // server takes 16..31 then 46..59.
    std::vector<uint8_t> out(material.begin() + (client ? 0 : 16), material.begin() + (client ? 16 : 32));
    out.insert(out.end(), material.begin() + (client ? 32 : 46), material.begin() + (client ? 46 : 60));
    return out;
}

TEST(DtlsWithOpenssl, HandshakesInBothRolesAndExportsOpensslsKeyingMaterial) {
    TempDir dir;
    std::string cert = dir.File("peer.pem"), key = dir.File("peer.key");
    // A throwaway P-256 self-signed certificate for openssl; its digest is the only one our side
    // will accept.
    ASSERT_EQ(testsupport::RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
                                      key + " -out " + cert + " -subj /CN=peer -days 2 2>/dev/null"), 0);
    std::string error;
    std::shared_ptr<const DtlsCertificate> ours = DtlsCertificate::Generate(&error);
    ASSERT_TRUE(ours) << error;
    // Each pass makes a new socket, openssl process and transport, so the two roles share only the
    // certificates.
    for (DtlsRole role : {DtlsRole::kServer, DtlsRole::kClient}) {
        const char* name = role == DtlsRole::kServer ? "device as server" : "device as client";
        UdpLink link;
        // Used only when openssl is the server; in the other role openssl connects to link.port().
        int openssl_port = testsupport::FreeLoopbackPort();
        std::string log = dir.File(std::string(name) + ".log");
        // openssl reads stdin for data to send; a pipe that stays open 4 s keeps it up past the handshake.
        std::string command = role == DtlsRole::kServer
            ? "sleep 4 | openssl s_client -dtls1_2 -connect 127.0.0.1:" + std::to_string(link.port()) + " -cert " + cert + " -key " + key + " " + kLabelArgs
            : "sleep 4 | openssl s_server -dtls1_2 -naccept 1 -accept 127.0.0.1:" + std::to_string(openssl_port) +
                  " -cert " + cert + " -key " + key + " " + kLabelArgs;
        // Our client must know where to send its first ClientHello; as server we learn openssl's
        // address from its first datagram.
        if (role == DtlsRole::kClient) link.SetPeer(openssl_port);
        ChildProcess openssl;
        ASSERT_TRUE(openssl.Start({"/bin/sh", "-c", command}, log));
        // Gives s_server a second to bind, so our first ClientHello does not reach a closed port.
        if (role == DtlsRole::kClient) std::this_thread::sleep_for(std::chrono::seconds(1));  // its socket is up

        ManualClock clock;
        ManualTaskRunner runner(&clock);
        DtlsTransportConfig config{role, ours, "sha-256", PemDigest(cert), 1200};
        std::vector<SrtpKeys> keys;
        DtlsTransport dtls(config, &link, &runner, &clock, {[&](const SrtpKeys& k) { keys.push_back(k); }, nullptr});
        dtls.Start();
        // Real time bounds the wait at 15 s while the manual clock moves 10 ms per turn, so the
        // transport's retransmission timers still fire though its clock is not real.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (keys.empty() && std::chrono::steady_clock::now() < deadline) {
            link.Pump(dtls, 10);
            runner.AdvanceMs(10);
        }
        // Exactly one on_connected call is expected; openssl's log is printed when it is missing.
        ASSERT_EQ(keys.size(), 1u) << name << "\n" << testsupport::ReadFile(log);
        EXPECT_EQ(keys[0].profile, SrtpProfile::kAes128CmHmacSha1_80) << name;
        // openssl prints the keying material when it ends, once the pipe closes.
        for (int i = 0; i < 100 && openssl.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Stop covers openssl outliving the 10 s wait (100 × 100 ms); the keying material is read
        // from the log either way.
        openssl.Stop();
        std::string output = testsupport::ReadFile(log);
        size_t at = output.find("Keying material: ");
        ASSERT_NE(at, std::string::npos) << name << "\n" << output;
        // 17 is the length of "Keying material: ", and 120 hex digits give the 60 bytes asked for
        // in kLabelArgs.
        std::vector<uint8_t> material = FromHex(output.substr(at + 17, 120));
        ASSERT_EQ(material.size(), 60u) << name;
        bool client = role == DtlsRole::kClient;
        // Both directions must match, so keys with the client and server halves swapped fail both
        // checks.
        EXPECT_EQ(keys[0].local, KeyAndSalt(material, client)) << name;
        EXPECT_EQ(keys[0].remote, KeyAndSalt(material, !client)) << name;
    }
}

}  // namespace
}  // namespace webrtc
