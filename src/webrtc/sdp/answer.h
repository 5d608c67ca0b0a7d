// The device's answer to a viewer's offer: the first video section accepted for H.264 at the offer's own
// payload types, sent only; every other section rejected.
#pragma once

#include <cstdint>
#include <string>

#include "sdp/h264_profile.h"
#include "sdp/sdp.h"

namespace webrtc {

struct VideoSelection {
    size_t mline_index = 0;
    std::string mid;
    int payload_type = -1;
    int rtx_payload_type = -1;  // negative when the offer has no retransmission format for it
    bool stream_fits = false;   // the format is packetization-mode 1 and fits the stream's profile
};

// Picks the first video section and the H.264 format of it that best suits a stream of the given
// profile (see H264Rank); false with a reason when there is none. The answer is written before the
// camera's first SPS, so the stream is taken as Constrained Baseline unless its profile is known.
bool SelectVideo(const Sdp& offer, VideoSelection* out, std::string* error,
                 const H264Profile& stream = kConstrainedBaseline);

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
