// A session description or a trickled candidate as the signalling layer exchanges them.
#pragma once

#include <memory>
#include <string>

#include "ice/candidate.h"
#include "sdp/sdp.h"

namespace webrtc {

class SessionDescription {
public:
    // type "offer" or "answer"; null with a readable error when the text does not parse.
    static std::unique_ptr<SessionDescription> Create(const std::string& type, const std::string& text,
                                                      std::string* error);
    const std::string& type() const { return type_; }
    const Sdp& sdp() const { return sdp_; }
    bool ToString(std::string* out) const {
        *out = text_;
        return true;
    }

private:
    SessionDescription(std::string type, std::string text, Sdp sdp)
        : type_(std::move(type)), text_(std::move(text)), sdp_(std::move(sdp)) {}
    std::string type_;
    std::string text_;
    Sdp sdp_;
};

class IceCandidate {
public:
    // null with a readable error when the line does not parse.
    static std::unique_ptr<IceCandidate> Create(const std::string& sdp_mid, int sdp_mline_index,
                                                const std::string& line, std::string* error);
    IceCandidate(std::string sdp_mid, int sdp_mline_index, Candidate candidate)
        : sdp_mid_(std::move(sdp_mid)), sdp_mline_index_(sdp_mline_index), candidate_(std::move(candidate)) {}
    const std::string& sdp_mid() const { return sdp_mid_; }
    int sdp_mline_index() const { return sdp_mline_index_; }
    const Candidate& candidate() const { return candidate_; }
    // The "candidate:..." line.
    bool ToString(std::string* out) const {
        *out = SerializeCandidateLine(candidate_);
        return true;
    }

private:
    std::string sdp_mid_;
    int sdp_mline_index_;
    Candidate candidate_;
};

}  // namespace webrtc
