/*
 * Wraps one non-blocking UDP socket whose reads a libevent read event drives on the network
 * thread. Bind creates, binds and registers the socket in one step. Every readable wake-up then
 * calls ReadAll, which drains up to a fixed number of datagrams into the network thread's shared
 * receive buffer and passes each to the handler with its sender. The handler must finish with the
 * bytes before it returns, because the next datagram overwrites the same buffer.
 */
#include "net/udp_socket.h"

#include <event2/event.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/log.h"
#include "net/network_thread.h"

namespace webrtc {
namespace {

// Datagrams handled per wake-up, so that one busy socket cannot starve the others.
constexpr int kMaxReadsPerWake = 64;

}  // namespace

std::unique_ptr<UdpSocket> UdpSocket::Bind(NetworkThread* network, const SocketAddress& address, Handler handler) {
    int fd = socket(address.family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // V6ONLY keeps an IPv6 socket from also taking IPv4 traffic, so each family needs its own host
    // socket.
    if (address.IsIpv6()) {
        int only = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
    }
    sockaddr_storage ss;
    socklen_t len = address.ToSockaddr(&ss);
    SocketAddress local;
    // getsockname reads back the bound address, which gives the real port when port 0 asked for
    // any free one.
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0 ||
        !SocketAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&ss), &local)) {
        RTC_LOG(LS_WARNING) << "cannot bind a UDP socket to " << address.ToString();
        close(fd);
        return nullptr;
    }
    std::unique_ptr<UdpSocket> socket(new UdpSocket(fd, local, network->receive_buffer(), std::move(handler)));
    // The event holds a raw pointer to the socket. The destructor frees the event before closing
    // the descriptor, so no callback can reach a destroyed socket.
    socket->read_event_ = event_new(network->base(), fd, EV_READ | EV_PERSIST,
                                    &UdpSocket::OnReadable, socket.get());
    event_add(socket->read_event_, nullptr);
    return socket;
}

UdpSocket::~UdpSocket() {
    if (read_event_ != nullptr) event_free(read_event_);
    close(fd_);
}

// Counts as success only when the whole datagram went out in one call; a short or failed send
// gives false.
bool UdpSocket::SendTo(const SocketAddress& to, const uint8_t* data, size_t len) {
    sockaddr_storage ss;
    socklen_t ss_len = to.ToSockaddr(&ss);
    return sendto(fd_, data, len, 0, reinterpret_cast<sockaddr*>(&ss), ss_len) == static_cast<ssize_t>(len);
}

void UdpSocket::OnReadable(int, short, void* arg) { static_cast<UdpSocket*>(arg)->ReadAll(); }

void UdpSocket::ReadAll() {
    for (int i = 0; i < kMaxReadsPerWake; ++i) {
        sockaddr_storage ss;
        socklen_t ss_len = sizeof(ss);
        // A datagram longer than the receive buffer is cut to its size, as recvfrom does for
        // datagram sockets.
        ssize_t n = recvfrom(fd_, receive_buffer_, NetworkThread::kReceiveBufferBytes, 0, reinterpret_cast<sockaddr*>(&ss), &ss_len);
        // On the non-blocking socket this ends the loop once the queue is empty (EAGAIN) or on any
        // other error. If 64 datagrams were read, the rest wait for the next wake-up, since the
        // read event stays active while data is queued.
        if (n < 0) return;
        SocketAddress from;
        // A sender whose family cannot be read is skipped; a zero-length datagram still reaches
        // the handler with len 0.
        if (SocketAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&ss), &from)) {
            handler_(from, receive_buffer_, static_cast<size_t>(n));
        }
    }
}

}  // namespace webrtc
