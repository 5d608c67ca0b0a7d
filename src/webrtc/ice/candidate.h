// ICE candidates (RFC 8445 5.1) and their SDP attribute form (RFC 8839 5.1): a pure codec.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webrtc {

enum class CandidateType { kHost, kServerReflexive, kPeerReflexive, kRelay };

struct Candidate {
    std::string foundation;
    int component = 1;
    std::string protocol = "udp";  // lower case
    uint32_t priority = 0;
    std::string address;  // numeric IP, or a name such as an mDNS ".local" one
    uint16_t port = 0;
    CandidateType type = CandidateType::kHost;
    std::string related_address;  // empty when absent
    uint16_t related_port = 0;
    std::vector<std::pair<std::string, std::string>> extensions;  // generation, ufrag, tcptype, ...
};

// Parses "candidate:..." (an "a=" prefix is accepted); false with a reason.
bool ParseCandidateLine(std::string_view line, Candidate* out, std::string* error);
// "candidate:..." without "a=" or line end.
std::string SerializeCandidateLine(const Candidate& candidate);

// The type as SDP carries it: "host", "srflx", "prflx", "relay".
const char* CandidateTypeWireName(CandidateType type);
// The type as the connection-type query reports it: "local", "stun", "prflx", "relay".
const char* CandidateTypeIceName(CandidateType type);

// RFC 8445 5.1.2.1, with the recommended type preferences.
uint32_t CandidatePriority(CandidateType type, uint32_t local_preference, int component);

}  // namespace webrtc
