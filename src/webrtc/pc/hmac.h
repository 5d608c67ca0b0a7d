// The keyed digest the signalling layer signs its answer with.
#pragma once

#include <string>

namespace webrtc {

// algorithm "sha-1" only; digest receives the 20 raw bytes. False for any other algorithm.
bool ComputeHmac(const std::string& algorithm, const std::string& key, const std::string& data, std::string* digest);

}  // namespace webrtc
