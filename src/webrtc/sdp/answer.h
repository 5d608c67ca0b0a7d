// The device's answer to a viewer's offer: the first video section accepted for H.264 at the offer's own
// payload types, sent only; every other section rejected.
#pragma once

#include <cstdint>
#include <string>

#include "sdp/sdp.h"

namespace webrtc {

struct VideoSelection {
    size_t mline_index = 0;
    std::string mid;
    int payload_type = -1;
    int rtx_payload_type = -1;  // negative when the offer has no retransmission format for it
};

// Picks the first video section and its H.264 format (packetization-mode 1 and profile 42e01f first);
// false with a reason when there is none.
bool SelectVideo(const Sdp& offer, VideoSelection* out, std::string* error);

struct AnswerParams {
    std::string ice_ufrag;
    std::string ice_pwd;
    uint64_t session_id = 0;
    uint32_t ssrc = 0;
    uint32_t rtx_ssrc = 0;  // used when the selection has a retransmission format
    std::string cname;
    std::string stream_label;
    std::string track_id;
    // Standard path only: "sha-256 AB:..." and "passive" or "active"; both empty on the native path.
    std::string fingerprint;
    std::string setup;
};

std::string WriteAnswer(const Sdp& offer, const VideoSelection& video, const AnswerParams& params);

}  // namespace webrtc
