// Address and connection-type texts the facade reports.
#pragma once

#include <string>

namespace peerconn {

// A dotted IPv4 address: 0 valid, -1 no text, -2 no ".", -3 a part out of range (the first and the
// fourth must be 1..255, the others 0..255), -4 not four parts.
int IsIpAddr(const char* text);

// The facade's connection type for an ICE type text: 0 host, 1 NAT, 2 relay, 3 IPv6.
int ConnectTypeOf(const std::string& ice_type);

}  // namespace peerconn
