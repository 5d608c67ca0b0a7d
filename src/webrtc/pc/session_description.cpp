/*
 * Factory functions that check signalling input before building a description or a candidate,
 * returning null and filling error on the first failure.
 */
#include "pc/session_description.h"

namespace webrtc {

std::unique_ptr<SessionDescription> SessionDescription::Create(const std::string& type, const std::string& text,
                                                               std::string* error) {
    if (type != "offer" && type != "answer") {
        *error = "unsupported description type \"" + type + "\"";
        return nullptr;
    }
    Sdp sdp;
    if (!ParseSdp(text, &sdp, error)) return nullptr;
    // The original text is kept beside the parsed form, so ToString returns it verbatim.
    return std::unique_ptr<SessionDescription>(new SessionDescription(type, text, std::move(sdp)));
}

std::unique_ptr<IceCandidate> IceCandidate::Create(const std::string& sdp_mid, int sdp_mline_index,
                                                   const std::string& line, std::string* error) {
    Candidate candidate;
    // Checked before the line is parsed, so a negative index is reported even for a valid line.
    if (sdp_mline_index < 0) {
        *error = "negative m-line index";
        return nullptr;
    }
    if (!ParseCandidateLine(line, &candidate, error)) return nullptr;
    return std::make_unique<IceCandidate>(sdp_mid, sdp_mline_index, std::move(candidate));
}

}  // namespace webrtc
