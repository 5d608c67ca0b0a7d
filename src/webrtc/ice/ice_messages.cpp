/*
 * Builds the STUN Binding messages of the controlled agent: checks, their success and error
 * answers, and server requests, each by filling a StunMessage and serializing it with the password
 * that keys its integrity.
 */
#include "ice/ice_messages.h"

namespace webrtc {

std::vector<uint8_t> BuildCheckRequest(const CheckRequest& check) {
    StunMessage m;
    m.type = kBindingRequest;
    m.transaction_id = check.transaction_id;
    m.username = check.username;
    m.priority = check.priority;
    // The tie-breaker travels as ICE-CONTROLLED, marking this agent as the controlled side in a
    // role conflict.
    m.ice_controlled = check.tie_breaker;
    m.software = check.software;
    return SerializeStunMessage(m, check.remote_pwd, true);
}

std::vector<uint8_t> BuildCheckSuccess(const StunTransactionId& id, const SocketAddress& source,
                                       const std::string& local_pwd) {
    StunMessage m;
    m.type = kBindingSuccess;
    m.transaction_id = id;
    m.mapped_address = source;
    return SerializeStunMessage(m, local_pwd, true);
}

std::vector<uint8_t> BuildCheckError(const StunMessage& request, int code, const std::string& reason,
                                     const std::string& local_pwd) {
    StunMessage m;
    m.type = kBindingError;
    m.transaction_id = request.transaction_id;
    m.error = StunErrorCode{code, reason};
    // Only a 420 answer lists the unknown comprehension-required attributes, copied from the
    // request.
    if (code == 420) m.unknown_required = request.unknown_required;
    return SerializeStunMessage(m, local_pwd, true);
}

std::vector<uint8_t> BuildServerRequest(const StunTransactionId& id, const std::string& username,
                                        const std::string& password) {
    StunMessage m;
    m.type = kBindingRequest;
    m.transaction_id = id;
    if (!username.empty()) m.username = username;
    // Without a user name the password is withheld as well, so credentials go out together or not
    // at all.
    return SerializeStunMessage(m, username.empty() ? std::string() : password, true);
}

}  // namespace webrtc
