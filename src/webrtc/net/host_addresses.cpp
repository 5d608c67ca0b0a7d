/*
 * HostAddresses either parses the caller's list or, when it is empty, walks getifaddrs through
 * InterfaceAddresses, filtering on interface flags and IsLinkLocal.
 */
#include "net/host_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace webrtc {
namespace {

// fe80::/10: first byte 0xfe and the second's top two bits 10, so fe80:: matches and fec0:: does
// not; IPv4 never matches.
bool IsLinkLocal(const SocketAddress& address) {
    return address.IsIpv6() && address.ip_bytes()[0] == 0xfe && (address.ip_bytes()[1] & 0xc0) == 0x80;
}

std::vector<SocketAddress> InterfaceAddresses() {
    std::vector<SocketAddress> out;
    ifaddrs* list = nullptr;
    // If getifaddrs fails, the result is empty.
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        SocketAddress address;
        if (it->ifa_addr == nullptr || (it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
        if (SocketAddress::FromSockaddr(it->ifa_addr, &address) && !IsLinkLocal(address)) out.push_back(address);
    }
    // Freed only after every entry has been read into out.
    freeifaddrs(list);
    return out;
}

}  // namespace

std::vector<SocketAddress> HostAddresses(const std::vector<std::string>& allowed) {
    if (allowed.empty()) return InterfaceAddresses();
    std::vector<SocketAddress> out;
    for (const std::string& text : allowed) {
        SocketAddress address;
        if (SocketAddress::Parse(text, 0, &address)) out.push_back(address);
    }
    return out;
}

}  // namespace webrtc
