// What a peer connection is created from.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "net/socket_address.h"

namespace webrtc {

struct RtcConfiguration {
    enum class RemotePolicy { kAutomatic, kAny, kLoopbackOnly };

    // "stun:<numeric address>:<port>", an IPv6 address in brackets; names are resolved before they get here.
    std::vector<std::string> ice_servers;
    // Credentials on requests to the STUN server (none to port 9100).
    std::string stun_username;
    std::string stun_password;
    // Addresses host candidates are gathered on; empty: automatic (below).
    std::vector<std::string> allowed_host_addresses;
    // Which remote addresses are ever checked or sent to. Automatic: loopback only when the STUN server is
    // on loopback (and then host candidates on 127.0.0.1 and ::1 only), every address otherwise.
    RemotePolicy remote_policy = RemotePolicy::kAutomatic;
};

// The "stun:" servers of the list that name a numeric address and a port, in order.
std::vector<SocketAddress> StunServersOf(const RtcConfiguration& config);
// The host addresses and the remote address rule the configuration comes to.
std::vector<std::string> EffectiveHostAddresses(const RtcConfiguration& config);
std::function<bool(const SocketAddress&)> EffectiveRemotePolicy(const RtcConfiguration& config);

}  // namespace webrtc
