// Which local addresses host candidates are gathered on.
#pragma once

#include <string>
#include <vector>

#include "net/socket_address.h"

namespace webrtc {

// The named addresses when allowed is not empty (names that do not parse are skipped); otherwise every
// up, non-loopback interface address (IPv6 link-local excluded).
std::vector<SocketAddress> HostAddresses(const std::vector<std::string>& allowed);

}  // namespace webrtc
