/*
 * Opens, configures and closes the engine's TCP connection to an IPv4 server. SocketConnect
 * resolves the host, connects, sets the socket options and stores the descriptor in the
 * connection. Users bracket their reads and sends with SocketAcquire and SocketRelease.
 * SocketShutdownAndClose unhooks the descriptor under the connection lock and shuts it down; while
 * users remain, the close waits for the last release, so the number cannot be reused while a call
 * is still running on it. Calls go through the connection's own transport when it has one, and
 * otherwise through the POSIX one.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "rtmp/rtmp_sdk/engine/rtmp_internal.h"
#include "rtmp/rtmp_sdk/engine/rtmp_log.h"

namespace rtmp_engine {
namespace {

constexpr int kSendBufferBytes = 262144;
constexpr int kSendTimeoutSeconds = 5;
// Unsent bytes the kernel may hold: beyond them a send waits, so that under a slow uplink the backlog stays
// in the ring buffer, where a live push can skip whole groups of pictures, instead of in the socket.
constexpr int kUnsentBytesBound = 32768;
constexpr int kDefaultPort = 1935;

class PosixTransport final : public RTMPTransport {
public:
    ssize_t Recv(int fd, char* buf, size_t len) override { return recv(fd, buf, len, 0); }
    // MSG_NOSIGNAL: a peer that went away is an error result, not a SIGPIPE for the process.
    ssize_t Send(int fd, const char* buf, size_t len) override { return send(fd, buf, len, MSG_NOSIGNAL); }
    // Gathers all pieces into one sendmsg, so a header and its payload leave in one call.
    ssize_t SendV(int fd, const iovec* pieces, int count) override {
        msghdr message{};
        message.msg_iov = const_cast<iovec*>(pieces);
        message.msg_iovlen = static_cast<size_t>(count);
        return sendmsg(fd, &message, MSG_NOSIGNAL);
    }
    void Shutdown(int fd) override { shutdown(fd, SHUT_RDWR); }
    void Close(int fd) override { ::close(fd); }
};

PosixTransport g_posix_transport;

// A dotted address needs no lookup. Otherwise only IPv4 stream results are asked for, and the
// first one is used.
bool ResolveIPv4(const std::string& host, in_addr* address) {
    if (inet_aton(host.c_str(), address) != 0) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        RTMP_LOGE("Problem accessing the DNS. (addr: %s)", host.c_str());
        return false;
    }
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// Failures are only logged, and the connection goes on with whichever options did take. The
// receive timeout is the link's timeout in seconds.
void SetSocketOptions(int fd, int receive_timeout_s) {
    timeval receive_timeout{receive_timeout_s, 0};
    timeval send_timeout{kSendTimeoutSeconds, 0};
    const int send_buffer = kSendBufferBytes;
    const int no_delay = 1;
    const int unsent_bound = kUnsentBytesBound;
    const int r1 = setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, sizeof receive_timeout);
    const int r2 = setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    const int r3 = setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    const int r4 = setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    const int r5 = setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent_bound, sizeof unsent_bound);
    if (r1 != 0 || r2 != 0 || r3 != 0 || r4 != 0 || r5 != 0) {
        RTMP_LOGE("%s, Setting socket option failed!,ret = %d %d %d %d %d %d", "RTMP_Connect", r1, r2, r3, r4, r5,
                  errno);
    }
}

}  // namespace

RTMPTransport* Transport(RTMP* r) { return r->m_transport != nullptr ? r->m_transport : &g_posix_transport; }

// Returns -1 without counting a user when the socket is closed. Only a non-negative result may be
// paired with SocketRelease, which always decrements.
int SocketAcquire(RTMP* r) {
    ConnectionLock lock(r);
    const int fd = r->m_sb.sb_socket;
    if (fd >= 0) ++r->m_sb.sb_users;
    return fd;
}

void SocketRelease(RTMP* r) {
    int to_close = -1;
    {
        ConnectionLock lock(r);
        // The swap hands the pending close to one releaser only and leaves -1 behind. The close
        // itself runs outside the lock.
        if (--r->m_sb.sb_users == 0) std::swap(to_close, r->m_sb.sb_pendingClose);
    }
    if (to_close >= 0) Transport(r)->Close(to_close);
}

void SocketShutdownAndClose(RTMP* r) {
    int to_close = -1;
    {
        ConnectionLock lock(r);
        // The exchange makes a second call return here and gives later acquirers -1.
        const int fd = r->m_sb.sb_socket.exchange(-1);
        if (fd < 0) return;
        Transport(r)->Shutdown(fd);  // wakes a reader or sender blocked on it
        if (r->m_sb.sb_users == 0) {
            to_close = fd;
        } else {
            r->m_sb.sb_pendingClose = fd;
        }
    }
    if (to_close >= 0) Transport(r)->Close(to_close);
}

// Returns 1 on success and 0 on failure; a port of 0 means 1935. The options are set after
// connect, so the connect itself is not bound by the send or receive timeout.
int SocketConnect(RTMP* r) {
    const std::string host(r->Link.hostname.av_val, static_cast<size_t>(r->Link.hostname.av_len));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(r->Link.port != 0 ? r->Link.port : kDefaultPort);
    if (!ResolveIPv4(host, &address.sin_addr)) return 0;
    const int fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        RTMP_LOGE("%s, failed to create socket. Error: %d", "RTMP_Connect", errno);
        return 0;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        RTMP_LOGE("%s, failed to connect socket. %d (%s)", "RTMP_Connect", error, strerror(error));
        ::close(fd);
        return 0;
    }
    SetSocketOptions(fd, r->Link.timeout);
    r->m_sb.sb_socket = fd;
    return 1;
}

}  // namespace rtmp_engine

// Fallback for transports without a gather send: sends only the first non-empty piece and returns
// what Send gave for it, or 0 when every piece is empty.
ssize_t RTMPTransport::SendV(int fd, const iovec* pieces, int count) {
    for (int i = 0; i < count; ++i) {
        if (pieces[i].iov_len > 0) return Send(fd, static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
    }
    return 0;
}
