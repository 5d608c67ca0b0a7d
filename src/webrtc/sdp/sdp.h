// Session descriptions (RFC 8866) as the viewer's offers use them (RFC 8829): a pure parser into the
// parts the answer and ICE need.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ice/candidate.h"

namespace webrtc {

// RFC 8122 5: "a=fingerprint:<hash-func> <hex pairs joined by ':'>"; the hash name in lower case.
struct SdpFingerprint {
    std::string algorithm;
    std::vector<uint8_t> digest;
};

struct SdpMediaSection {
    std::string kind;  // "video", "audio", "application", ...
    uint16_t port = 0;
    std::string protocol;
    std::vector<std::string> formats;
    std::string mid;
    std::string ice_ufrag;  // this section's, or the session's when it has none
    std::string ice_pwd;
    std::string direction;  // "sendrecv" when the section says nothing
    bool rtcp_mux = false;
    std::map<int, std::string> rtpmap;  // payload type -> "H264/90000"
    std::map<int, std::string> fmtp;    // payload type -> parameters
    std::vector<Candidate> candidates;
    bool end_of_candidates = false;
    // This section's, or the session's when it has none; an empty digest when neither has one.
    SdpFingerprint fingerprint;
    std::string setup;  // RFC 4145 4: "actpass", "active", "passive", "holdconn"; empty when absent
};

struct Sdp {
    std::string origin;  // the o= value
    std::vector<std::string> bundle_mids;
    std::vector<SdpMediaSection> media;
};

// Parses the whole text; false with "line N: reason".
bool ParseSdp(std::string_view text, Sdp* out, std::string* error);

// The value of key in an fmtp parameter text ("a=1;b=2"); empty when absent.
std::string FmtpValue(std::string_view params, std::string_view key);

}  // namespace webrtc
