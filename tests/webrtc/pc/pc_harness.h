// What the peer-connection tests share: an observer that records, a send stream fake that records what
// the peer connection wires into it, and the offer/answer exchange.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pc/peer_connection_factory.h"

namespace webrtc {

struct StreamRecord {
    std::mutex mutex;
    std::vector<SendStreamConfig> configs;
    std::vector<bool> ready;
    std::vector<int> images;  // channel-independent: the frame length of each image
    std::vector<std::pair<bool, uint16_t>> store;
    int rtcp_packets = 0;
    SendStreamEnvironment env;
};

// A factory of send streams that record into record.
SendStreamFactory RecordingStreams(std::shared_ptr<StreamRecord> record);

class RecordingObserver : public PeerConnectionObserver, public CreateSessionDescriptionObserver {
public:
    void OnIceConnectionChange(IceConnectionState state) override { states.push_back(state); }
    void OnIceGatheringChange(IceGatheringState state) override { gathering.push_back(state); }
    void OnIceCandidate(const IceCandidate* candidate) override;
    void OnStunMessage(const std::string& text) override { texts.push_back(text); }
    void OnKeyFrameRequest(int channel) override { key_frame_requests.push_back(channel); }
    void OnSuccess(std::unique_ptr<SessionDescription> description) override { answer = std::move(description); }
    void OnFailure(const std::string& reason) override { error = reason; }

    int Count(IceConnectionState state) const;

    std::vector<IceConnectionState> states;
    std::vector<IceGatheringState> gathering;
    std::vector<std::string> candidates;  // "candidate:..." lines
    std::vector<std::string> mids;
    std::vector<std::string> texts;
    std::vector<int> key_frame_requests;  // channels
    std::unique_ptr<SessionDescription> answer;
    std::string error;
};

// Host candidates on 127.0.0.1 only, and checks to loopback addresses only.
RtcConfiguration LoopbackConfig();

// The Chromium offer fixture with the viewer's ICE parameters and candidates put in.
std::string BrowserOffer(const std::string& ufrag, const std::string& pwd, const std::vector<std::string>& candidates);

// Runs the factory's signalling queue on this thread until done holds or timeout_ms passes.
bool Pump(PeerConnectionFactory& factory, const std::function<bool()>& done, int timeout_ms = 20000);

// Offer in, answer out, answer applied, local candidates gathered; false on any failure (reason in error).
bool Negotiate(PeerConnectionFactory& factory, PeerConnection& pc, RecordingObserver& observer,
               const std::string& offer, std::string* error);

// A stream "stream_label0" with track "video_label0" added to pc.
void AddVideoStream(PeerConnectionFactory& factory, PeerConnection& pc);

// Collects the stack's log lines (installed for the whole binary).
class LogLines {
public:
    LogLines();
    bool Has(const std::string& text) const;
};

}  // namespace webrtc
