// RFC 5389 STUN messages with the RFC 8445 ICE attributes: a pure codec over buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket_address.h"

namespace webrtc {

constexpr uint32_t kStunMagicCookie = 0x2112A442;
constexpr size_t kStunHeaderSize = 20;

// Section 6: the Binding method in each class.
enum StunMessageType : uint16_t {
    kBindingRequest = 0x0001,
    kBindingIndication = 0x0011,
    kBindingSuccess = 0x0101,
    kBindingError = 0x0111,
};

enum StunAttributeType : uint16_t {
    kAttrMappedAddress = 0x0001,
    kAttrUsername = 0x0006,
    kAttrMessageIntegrity = 0x0008,
    kAttrErrorCode = 0x0009,
    kAttrUnknownAttributes = 0x000A,
    kAttrXorMappedAddress = 0x0020,
    kAttrPriority = 0x0024,
    kAttrUseCandidate = 0x0025,
    kAttrSoftware = 0x8022,
    kAttrFingerprint = 0x8028,
    kAttrIceControlled = 0x8029,
    kAttrIceControlling = 0x802A,
};

using StunTransactionId = std::array<uint8_t, 12>;

struct StunErrorCode {
    int code = 0;  // 300..699
    std::string reason;
};

struct StunMessage {
    uint16_t type = kBindingRequest;
    StunTransactionId transaction_id{};
    std::optional<std::string> username;
    std::optional<std::string> software;
    std::optional<uint32_t> priority;
    bool use_candidate = false;
    std::optional<uint64_t> ice_controlled;
    std::optional<uint64_t> ice_controlling;
    std::optional<StunErrorCode> error;
    std::optional<SocketAddress> mapped_address;  // XOR-MAPPED-ADDRESS, else MAPPED-ADDRESS
    std::vector<uint16_t> unknown_required;        // comprehension-required types not understood

    // Filled by the parser: where MESSAGE-INTEGRITY starts, for VerifyStunIntegrity.
    size_t integrity_offset = 0;
    bool has_integrity() const { return integrity_offset != 0; }
    bool has_fingerprint = false;
};

// Parses one message; false with a reason for anything malformed (a bad FINGERPRINT included).
// Comprehension-optional attributes it does not know are skipped; attributes after MESSAGE-INTEGRITY
// other than FINGERPRINT are ignored (RFC 5389 15.4).
bool ParseStunMessage(const uint8_t* data, size_t len, StunMessage* out, std::string* error);

// True when the parsed message carries MESSAGE-INTEGRITY that verifies with key.
bool VerifyStunIntegrity(const uint8_t* data, size_t len, const StunMessage& parsed, std::string_view key);

// Writes the message; MESSAGE-INTEGRITY when key is not empty, then FINGERPRINT when asked.
std::vector<uint8_t> SerializeStunMessage(const StunMessage& message, std::string_view integrity_key,
                                          bool fingerprint);

}  // namespace webrtc
