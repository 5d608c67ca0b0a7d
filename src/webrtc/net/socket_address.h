// An IPv4 or IPv6 address with a UDP port, as the codecs and the ICE agent pass it around.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace webrtc {

class SocketAddress {
public:
    SocketAddress() = default;
    // Parses a numeric IPv4 or IPv6 text (no host names); false leaves the address empty.
    static bool Parse(std::string_view ip, uint16_t port, SocketAddress* out);
    static SocketAddress FromRaw(int family, const uint8_t* ip, uint16_t port);
    static bool FromSockaddr(const sockaddr* sa, SocketAddress* out);

    bool IsIpv6() const { return family_ == AF_INET6; }
    bool IsLoopback() const;
    int family() const { return family_; }
    uint16_t port() const { return port_; }
    // 4 bytes for IPv4, 16 for IPv6, network order.
    const uint8_t* ip_bytes() const { return ip_.data(); }
    size_t ip_size() const { return family_ == AF_INET6 ? 16 : 4; }

    std::string IpString() const;
    std::string ToString() const;  // "1.2.3.4:5" or "[::1]:5"
    socklen_t ToSockaddr(sockaddr_storage* out) const;

    bool SameIp(const SocketAddress& other) const;
    bool operator==(const SocketAddress& other) const { return SameIp(other) && port_ == other.port_; }
    bool operator!=(const SocketAddress& other) const { return !(*this == other); }

private:
    int family_ = 0;
    std::array<uint8_t, 16> ip_{};
    uint16_t port_ = 0;
};

}  // namespace webrtc
