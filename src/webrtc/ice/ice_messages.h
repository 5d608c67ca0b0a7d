// The STUN messages the ICE agent builds (RFC 8445 7.2.2, 7.3.1.4; RFC 7675): pure builders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stun/stun_message.h"

namespace webrtc {

struct CheckRequest {
    StunTransactionId transaction_id{};
    std::string username;  // "remote ufrag:local ufrag"
    std::string remote_pwd;
    uint32_t priority = 0;      // what a peer-reflexive candidate of ours would have
    uint64_t tie_breaker = 0;
    std::optional<std::string> software;  // text carried inside the check
};

// A connectivity or consent check of the controlled agent.
std::vector<uint8_t> BuildCheckRequest(const CheckRequest& check);

// The success answer to a check: XOR-MAPPED-ADDRESS of the source, integrity with our password.
std::vector<uint8_t> BuildCheckSuccess(const StunTransactionId& id, const SocketAddress& source,
                                       const std::string& local_pwd);

// An error answer; integrity is added when local_pwd is not empty (not for 400/401, RFC 5389 10.1.2).
std::vector<uint8_t> BuildCheckError(const StunMessage& request, int code, const std::string& reason,
                                     const std::string& local_pwd);

// A Binding request to a STUN server; credentials only when the user name is not empty.
std::vector<uint8_t> BuildServerRequest(const StunTransactionId& id, const std::string& username,
                                        const std::string& password);

}  // namespace webrtc
