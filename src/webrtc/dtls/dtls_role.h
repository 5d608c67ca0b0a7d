// Which end of the DTLS handshake the device takes (RFC 5763 5, RFC 4145 4). Pure.
#pragma once

#include <string>

namespace webrtc {

enum class DtlsRole { kServer, kClient };

// From the offer's a=setup. The device answers "active" (DTLS client) whenever the offer allows it, as
// RFC 5763 5 recommends: it starts the handshake the moment ICE connects, and it does not depend on the
// mbedtls server, which cannot take a ClientHello split over several records (peers that assume a small
// MTU split theirs). An offer of "active", or one without a=setup (RFC 4145 4: "active" is the default),
// makes the device the server, which answers with a HelloVerify cookie. False for "holdconn" or an
// unknown value.
bool AnswerDtlsRole(const std::string& offer_setup, DtlsRole* role);

// The answer's a=setup value for the role.
const char* AnswerSetup(DtlsRole role);

}  // namespace webrtc
