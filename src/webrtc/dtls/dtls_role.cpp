/*
 * Maps the offer's a=setup to the device's role: actpass or passive makes it the client, and empty
 * or active makes it the server. It also maps the role back to the answer's setup value.
 */
#include "dtls/dtls_role.h"

namespace webrtc {

bool AnswerDtlsRole(const std::string& offer_setup, DtlsRole* role) {
    if (offer_setup == "actpass" || offer_setup == "passive") {
        *role = DtlsRole::kClient;
        return true;
    }
    if (offer_setup.empty() || offer_setup == "active") {
        *role = DtlsRole::kServer;
        return true;
    }
    return false;
}

const char* AnswerSetup(DtlsRole role) { return role == DtlsRole::kServer ? "passive" : "active"; }

}  // namespace webrtc
