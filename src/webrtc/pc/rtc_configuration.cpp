/*
 * Turns an RtcConfiguration into what the connection uses: the "stun:" URIs are parsed into
 * addresses, with the rest skipped and logged. When nothing explicit is set, whether every parsed
 * server is on loopback decides the host addresses gathered on and the rule for remote addresses.
 */
#include "pc/rtc_configuration.h"

#include <algorithm>
#include <cstdlib>

#include "base/log.h"

namespace webrtc {
namespace {

// False for an empty or wholly unparsable server list, so only a non-empty list made up entirely
// of loopback servers turns loopback on.
bool LoopbackByDefault(const RtcConfiguration& config) {
    std::vector<SocketAddress> servers = StunServersOf(config);
    return !servers.empty() &&
           std::all_of(servers.begin(), servers.end(), [](const SocketAddress& s) { return s.IsLoopback(); });
}

bool ParseStunUri(const std::string& uri, SocketAddress* out) {
    static const std::string kScheme = "stun:";
    if (uri.compare(0, kScheme.size(), kScheme) != 0) return false;
    // The last colon splits off the port, so an IPv6 host keeps its own colons: "stun:[::1]:3478"
    // gives host "::1" and port 3478.
    size_t colon = uri.rfind(':');
    if (colon <= kScheme.size()) return false;
    std::string host = uri.substr(kScheme.size(), colon - kScheme.size());
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    char* end = nullptr;
    long port = std::strtol(uri.c_str() + colon + 1, &end, 10);
    // A port with trailing text, an empty port (parsed as 0) or one outside 1-65535 is rejected.
    if (*end != '\0' || port <= 0 || port > 65535) return false;
    return SocketAddress::Parse(host, static_cast<uint16_t>(port), out);
}

}  // namespace

std::vector<SocketAddress> StunServersOf(const RtcConfiguration& config) {
    std::vector<SocketAddress> servers;
    for (const std::string& uri : config.ice_servers) {
        SocketAddress address;
        if (ParseStunUri(uri, &address)) {
            servers.push_back(address);
        } else {
            RTC_LOG(LS_WARNING) << "ICE server ignored (only stun:<address>:<port> is used): " << uri;
        }
    }
    return servers;
}

std::vector<std::string> EffectiveHostAddresses(const RtcConfiguration& config) {
    // An explicit list wins over both the remote policy and the STUN servers.
    if (!config.allowed_host_addresses.empty()) return config.allowed_host_addresses;
    if (config.remote_policy == RtcConfiguration::RemotePolicy::kLoopbackOnly || LoopbackByDefault(config)) {
        return {"127.0.0.1", "::1"};
    }
    return {};
}

std::function<bool(const SocketAddress&)> EffectiveRemotePolicy(const RtcConfiguration& config) {
    bool loopback = config.remote_policy == RtcConfiguration::RemotePolicy::kLoopbackOnly ||
                    (config.remote_policy == RtcConfiguration::RemotePolicy::kAutomatic && LoopbackByDefault(config));
    if (!loopback) return nullptr;
    return [](const SocketAddress& address) { return address.IsLoopback(); };
}

}  // namespace webrtc
