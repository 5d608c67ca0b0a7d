/*
 * Starts real servers as child processes for end-to-end tests: mosquitto, nginx with the RTMP
 * module, and coturn. Each peer writes its configuration into its own TempDir and takes a free
 * loopback port unless given one. It then starts the process with output going to a file in that
 * directory and polls the port until the server answers, so a true result from Start means the
 * server is ready. Users, topic logging and extra RTMP text must be set before Start, because
 * Start writes the configuration once.
 */
#include "peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace testsupport {

// OV_SOURCE_DIR must be defined when this file is compiled. For example, "tools/make_certs.sh"
// becomes "<OV_SOURCE_DIR>/tools/make_certs.sh".
std::string SourcePath(const std::string& relative) { return std::string(OV_SOURCE_DIR) + "/" + relative; }

std::string HttpsUrl(int port, const std::string& path) {
    return "https://localhost:" + std::to_string(port) + path;
}

bool MakeTestCertificates(const std::string& dir, TestCertificates* out) {
    out->dir = dir;
    // out->dir is set even when the script fails. The result is true only when the script exits
    // with status 0.
    return RunCommand("bash '" + SourcePath("tools/make_certs.sh") + "' '" + dir + "'") == 0;
}

MosquittoPeer::MosquittoPeer(const TestCertificates& certs, const std::string& cert_name)
    : certs_(certs), cert_name_(cert_name) {
    // The password file exists from construction, so the password_file line in the configuration
    // names a real file even when no user is added.
    WriteFile(dir_.File("passwd"), "");
}

bool MosquittoPeer::AddUser(const std::string& user, const std::string& password) {
    // The -b form takes the password on the command line and updates the file in place. Output is
    // discarded, so only the exit status counts.
    return RunCommand("mosquitto_passwd -b '" + dir_.File("passwd") + "' '" + user + "' '" + password +
                      "' >/dev/null 2>&1") == 0;
}

bool MosquittoPeer::Start(int port) {
    // port_ is stored before anything else, so port() reports the chosen port even when the start
    // fails.
    port_ = port > 0 ? port : FreeLoopbackPort();
    std::ostringstream conf;
    conf << "user root\n"
         << "allow_anonymous false\n"
         << "password_file " << dir_.File("passwd") << "\n"
         << "persistence false\n"
         << "log_dest stderr\n"
         << "log_type all\n"
         << (log_to_topic_ ? "log_dest topic\n" : "")
         << "listener " << port_ << " 127.0.0.1\n"
         << "cafile " << certs_.Path("ca.crt") << "\n"
         << "certfile " << certs_.Path(cert_name_ + ".crt") << "\n"
         << "keyfile " << certs_.Path(cert_name_ + ".key") << "\n"
         << "tls_version tlsv1.2\n"
         // Otherwise mosquitto holds a small message behind its last unacknowledged one until the
         // receiver's delayed ACK (about 40 ms), which every broker hop would then be timed with.
         << "set_tcp_nodelay true\n";
    WriteFile(dir_.File("mosquitto.conf"), conf.str());
    if (!process_.Start({"mosquitto", "-c", dir_.File("mosquitto.conf")}, dir_.File("mosquitto.log"))) return false;
    return WaitForTcpPort(port_, 10000);
}

NginxPeer::NginxPeer(const TestCertificates* certs) : certs_(certs) {}

bool NginxPeer::Start() {
    // nginx needs each directory named by the record_path, root and *_temp_path lines below to
    // exist before it starts.
    for (const char* sub : {"rec", "www", "www/up", "www/fw", "tmp", "tmp/body", "tmp/proxy", "tmp/fcgi",
                            "tmp/uwsgi", "tmp/scgi"}) {
        mkdir(dir_.File(sub).c_str(), 0755);
    }
    rtmp_port_ = FreeLoopbackPort();
    // An HTTPS port is drawn only when certificates are given; otherwise it stays 0 and no server
    // block is written.
    https_port_ = certs_ != nullptr ? FreeLoopbackPort() : 0;
    const std::string& d = dir_.path();
    std::ostringstream conf;
    // With "daemon off" nginx stays in the foreground as the started child, so Stop and Kill reach
    // it. With "record all" and "record_unique off", each stream is written to rec/<stream>.flv,
    // the path RecordPath returns. extra_rtmp_ is inserted verbatim.
    conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
         << "daemon off; master_process on; worker_processes 1; user root;\n"
         << "pid " << d << "/nginx.pid; error_log " << d << "/error.log info;\n"
         << "events { worker_connections 256; }\n"
         << "rtmp { server { listen 127.0.0.1:" << rtmp_port_ << "; chunk_size 4096;\n"
         << "  application live { live on; record all; record_path " << d << "/rec; record_unique off;\n"
         << "    " << extra_rtmp_ << " } } }\n"
         << "http { access_log " << d << "/access.log; client_body_temp_path " << d << "/tmp/body;\n"
         << "  proxy_temp_path " << d << "/tmp/proxy; fastcgi_temp_path " << d << "/tmp/fcgi;\n"
         << "  uwsgi_temp_path " << d << "/tmp/uwsgi; scgi_temp_path " << d << "/tmp/scgi;\n";
    if (certs_ != nullptr) {
        conf << "  server { listen 127.0.0.1:" << https_port_ << " ssl; server_name localhost;\n"
             << "    ssl_certificate " << certs_->Path("server.crt") << "; ssl_certificate_key "
             << certs_->Path("server.key") << "; client_max_body_size 64m;\n"
             << "    location /up/ { root " << d << "/www; dav_methods PUT DELETE; create_full_put_path on; }\n"
             << "    location /fw/ { root " << d << "/www; } }\n";
    }
    conf << "}\n";
    WriteFile(dir_.File("nginx.conf"), conf.str());
    // -p makes the temporary directory nginx's prefix, and -e points the error log there too.
    if (!process_.Start({"nginx", "-c", dir_.File("nginx.conf"), "-p", d, "-e", dir_.File("error.log")},
                        dir_.File("nginx.out"))) {
        return false;
    }
    if (!WaitForTcpPort(rtmp_port_, 10000)) return false;
    // Each port gets its own 10 s wait, and the HTTPS port is checked only when it was configured.
    return certs_ == nullptr || WaitForTcpPort(https_port_, 10000);
}

}  // namespace testsupport

namespace testsupport {

// UDP has no connection to test, so the check resends a fixed 20-byte Binding request and counts
// any reply of at least 20 bytes as an answer. SO_RCVTIMEO bounds each recv to 100 ms, and waited
// counts 100 per try whatever recv took. A 10000 ms timeout therefore allows at most 100 tries.
bool WaitForStunPort(int port, int timeout_ms) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{0, 100 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    // RFC 5389 6: a Binding request with no attributes.
    const uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    bool answered = false;
    for (int waited = 0; waited < timeout_ms && !answered; waited += 100) {
        sendto(fd, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        uint8_t reply[512];
        answered = recv(fd, reply, sizeof(reply), 0) >= 20;
    }
    close(fd);
    return answered;
}

bool CoturnPeer::Start(int port) {
    // A UDP port is chosen because coturn is started below with TCP, TLS and DTLS all turned off.
    port_ = port > 0 ? port : FreeLoopbackUdpPort();
    // "--log-file stdout" sends coturn's log to its standard output, which goes to turnserver.log.
    if (!process_.Start({"turnserver", "-n", "-L", "127.0.0.1", "-p", std::to_string(port_), "-S", "--no-tcp", "--no-tls",
                         "--no-dtls", "--no-cli", "--log-file", "stdout"},
                        dir_.File("turnserver.log"))) {
        return false;
    }
    return WaitForStunPort(port_, 10000);
}

}  // namespace testsupport
