// Which end of the DTLS handshake the device takes (RFC 5763 5, RFC 4145 4). Pure.
#pragma once

#include <string>

namespace webrtc {

enum class DtlsRole { kServer, kClient };

// From the offer's a=setup. The device answers "passive" (DTLS server) whenever the offer allows it:
// a viewer cannot send a check before it holds the answer's ICE credentials, so by the time ICE connects
// the viewer has the answer and starts at once, and RFC 5763's latency case for an active answerer does
// not arise; as the server the device answers a ClientHello with a stateless HelloVerify cookie. An
// offer of "passive" makes the device the client. False for "holdconn" or an unknown value.
bool AnswerDtlsRole(const std::string& offer_setup, DtlsRole* role);

// The answer's a=setup value for the role.
const char* AnswerSetup(DtlsRole role);

}  // namespace webrtc
