// The viewer authenticates the device's answer by one extra line: an HMAC-SHA-1 of the answer's
// "a=ssrc-group:" text keyed with the answer's ICE password, plus the protocol version.
#pragma once

#include <string>

namespace peerconn {

// The answer with "a=extdata:<40 lowercase hex digits>_0.8.5\r\n" appended.
std::string WithExtData(const std::string& answer);

}  // namespace peerconn
