// What a peer connection reports to its owner. Every callback runs on the signalling thread.
#pragma once

#include <memory>
#include <string>

#include "ice/ice_agent.h"
#include "pc/session_description.h"

namespace webrtc {

enum class IceGatheringState { kNew, kGathering, kComplete };

class PeerConnectionObserver {
public:
    virtual ~PeerConnectionObserver() = default;
    // Once per change.
    virtual void OnIceConnectionChange(IceConnectionState state) = 0;
    virtual void OnIceGatheringChange(IceGatheringState state) = 0;
    // A local candidate to signal to the viewer.
    virtual void OnIceCandidate(const IceCandidate* candidate) = 0;
    // Text the viewer sent inside a connectivity check.
    virtual void OnStunMessage(const std::string& text) = 0;
    // The viewer asked for a fresh key frame on the video channel (a PLI or FIR, rate-limited per
    // stream): the owner asks the camera for an I-frame. Ignored by default.
    virtual void OnKeyFrameRequest(int channel) { (void)channel; }
};

class CreateSessionDescriptionObserver {
public:
    virtual ~CreateSessionDescriptionObserver() = default;
    virtual void OnSuccess(std::unique_ptr<SessionDescription> description) = 0;
    virtual void OnFailure(const std::string& error) = 0;
};

}  // namespace webrtc
