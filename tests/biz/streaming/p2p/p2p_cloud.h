// The cloud's side of peer-to-peer viewing in front of the SDK: viewer requests and signalling handed in
// through ov_tessera_adapter as the device program's cloud callbacks hand them, and the SDK's upstream
// signalling read where the message service gives it to the cloud device SDK.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "peer_control.h"
#include "recording_publisher.h"

namespace p2ptest {

class P2pCloud {
public:
    P2pCloud(std::shared_ptr<messagingtest::RecordingPublisher> publisher, int stun_port)
        : publisher_(std::move(publisher)), stun_port_(stun_port) {}

    // "StartP2PStreaming" for session, naming the loopback STUN server; the adapter's result.
    int Request(const std::string& session) const;
    // A message on the downstream signalling topic ("offerSdp" with sdp, "startStreaming", "stopP2p", ...).
    int Send(const std::string& type, const std::string& session, const std::string& sdp = "") const;

    // The "params" of each upstream signalling message for session so far, in order.
    std::vector<webrtc::Json> Upstream(const std::string& session) const;
    std::vector<std::string> UpstreamTypes(const std::string& session) const;
    // Waits until an upstream message of type for session has come; false after timeout_ms.
    bool WaitFor(const std::string& session, const std::string& type, int timeout_ms = 30000) const;
    // Waits for an answer after the first answers_before ones of the session and at least one candidate of
    // the device after it; false when they did not come.
    bool WaitAnswer(const std::string& session, std::string* sdp, std::vector<std::string>* candidates,
                    size_t answers_before = 0) const;
    // The codes of the P2P module's monitor reports so far.
    std::vector<int> MonitorCodes() const { return messagingtest::ErrorReportCodes(*publisher_, "P2P"); }

private:
    const std::shared_ptr<messagingtest::RecordingPublisher> publisher_;
    const int stun_port_;
};

}  // namespace p2ptest
