/*
 * Holds an IPv4 or IPv6 address with a port in one fixed 16-byte array, with the family recording
 * how many of those bytes count. Values come from numeric text, raw network-order bytes or a
 * system sockaddr. They go back out as text or as a sockaddr_storage plus length for the socket
 * calls. Equality compares family, the used address bytes and the port, so an IPv4 address never
 * equals its IPv4-mapped IPv6 form.
 */
#include "net/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace webrtc {

// Tries IPv4 text first, then IPv6, writing the bytes straight into the array. *out is assigned
// only on success and is left untouched on failure.
bool SocketAddress::Parse(std::string_view ip, uint16_t port, SocketAddress* out) {
    std::string text(ip);
    SocketAddress address;
    address.port_ = port;
    if (inet_pton(AF_INET, text.c_str(), address.ip_.data()) == 1) {
        address.family_ = AF_INET;
    } else if (inet_pton(AF_INET6, text.c_str(), address.ip_.data()) == 1) {
        address.family_ = AF_INET6;
    } else {
        return false;
    }
    *out = address;
    return true;
}

// Precondition: ip points at 16 bytes for AF_INET6 and 4 for any other family. The family is
// stored as given.
SocketAddress SocketAddress::FromRaw(int family, const uint8_t* ip, uint16_t port) {
    SocketAddress address;
    address.family_ = family;
    address.port_ = port;
    std::memcpy(address.ip_.data(), ip, family == AF_INET6 ? 16 : 4);
    return address;
}

// Families other than AF_INET and AF_INET6, such as AF_UNIX, return false and leave *out
// untouched. Ports are turned from network to host order here.
bool SocketAddress::FromSockaddr(const sockaddr* sa, SocketAddress* out) {
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        *out = FromRaw(AF_INET, reinterpret_cast<const uint8_t*>(&in->sin_addr), ntohs(in->sin_port));
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        *out = FromRaw(AF_INET6, in6->sin6_addr.s6_addr, ntohs(in6->sin6_port));
        return true;
    }
    return false;
}

bool SocketAddress::IsLoopback() const {
    static const uint8_t kIpv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (family_ == AF_INET) return ip_[0] == 127;
    return family_ == AF_INET6 && std::memcmp(ip_.data(), kIpv6Loopback, 16) == 0;
}

std::string SocketAddress::IpString() const {
    char text[INET6_ADDRSTRLEN] = {0};
    // Yields an empty string for an empty address or for a family inet_ntop rejects.
    if (family_ == 0 || inet_ntop(family_, ip_.data(), text, sizeof(text)) == nullptr) return std::string();
    return text;
}

std::string SocketAddress::ToString() const {
    std::string ip = IpString();
    if (IsIpv6()) ip = "[" + ip + "]";
    return ip + ":" + std::to_string(port_);
}

// The whole storage is zeroed first so padding and the IPv6 flow and scope fields are 0. The
// returned length is the one to pass with it to bind or sendto.
socklen_t SocketAddress::ToSockaddr(sockaddr_storage* out) const {
    std::memset(out, 0, sizeof(*out));
    if (family_ == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(out);
        in->sin_family = AF_INET;
        in->sin_port = htons(port_);
        std::memcpy(&in->sin_addr, ip_.data(), 4);
        return sizeof(sockaddr_in);
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port_);
    std::memcpy(in6->sin6_addr.s6_addr, ip_.data(), 16);
    return sizeof(sockaddr_in6);
}

// ip_size() follows this address's family, which the first test has already made equal to the
// other's.
bool SocketAddress::SameIp(const SocketAddress& other) const {
    return family_ == other.family_ && std::memcmp(ip_.data(), other.ip_.data(), ip_size()) == 0;
}

}  // namespace webrtc
