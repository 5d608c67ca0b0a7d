// A non-blocking UDP socket read by the network thread's loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "net/socket_address.h"

struct event;

namespace webrtc {

class NetworkThread;

class UdpSocket {
public:
    using Handler = std::function<void(const SocketAddress& from, const uint8_t* data, size_t len)>;

    // Binds to address (port 0: any free one) and reads into handler on the network thread; null on failure.
    static std::unique_ptr<UdpSocket> Bind(NetworkThread* network, const SocketAddress& address, Handler handler);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool SendTo(const SocketAddress& to, const uint8_t* data, size_t len);
    const SocketAddress& local_address() const { return local_; }

private:
    UdpSocket(int fd, SocketAddress local, uint8_t* receive_buffer, Handler handler)
        : fd_(fd), local_(local), receive_buffer_(receive_buffer), handler_(std::move(handler)) {}
    static void OnReadable(int fd, short what, void* arg);
    void ReadAll();

    int fd_;
    SocketAddress local_;
    uint8_t* receive_buffer_;  // the network thread's
    Handler handler_;
    event* read_event_ = nullptr;
};

}  // namespace webrtc
