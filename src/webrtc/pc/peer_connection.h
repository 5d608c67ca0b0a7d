// One peer connection to one viewer, which offers; the device answers and sends. Signalling calls run
// on the signalling thread and never wait for the network: they post to the network thread, and results
// come back as observer callbacks through the signalling queue. The media calls (OnEncodedImage,
// SetStorePacketsStatus, GetICEType, SendStunMessage) may come from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/encoded_image.h"
#include "dtls/dtls_role.h"
#include "pc/ice_transport.h"
#include "pc/media_path.h"
#include "pc/media_stream.h"
#include "pc/peer_connection_observer.h"
#include "pc/rtc_configuration.h"
#include "pc/session_description.h"
#include "pc/signaling_queue.h"
#include "sdp/answer.h"

namespace webrtc {

struct FactoryCore;

class PeerConnection {
public:
    PeerConnection(std::shared_ptr<FactoryCore> core, const RtcConfiguration& config, PeerConnectionObserver* observer);
    // Closes the connection; no callback runs after this.
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    bool AddStream(std::shared_ptr<MediaStream> stream);
    // The viewer's offer; false with a reason when it is not one this device can take.
    bool SetRemoteDescription(std::unique_ptr<SessionDescription> offer, std::string* error);
    // The answer or the reason there is none reaches observer on the signalling thread (dropped when this
    // connection is gone by then).
    void CreateAnswer(CreateSessionDescriptionObserver* observer);
    // Applies the answer: gathering starts and the send streams are created.
    bool SetLocalDescription(std::unique_ptr<SessionDescription> answer, std::string* error);
    // False for an unparsable, unsupported or not allowed candidate, or before the offer.
    bool AddIceCandidate(const IceCandidate* candidate);
    void Close();

    // Any thread.
    bool OnEncodedImage(int channel, EncodedImage* image) { return streams_->OnEncodedImage(channel, image); }
    bool SetStorePacketsStatus(int channel, bool enable, uint16_t number) {
        return streams_->SetStorePacketsStatus(channel, enable, number);
    }
    // Writes "local", "stun", "prflx", "relay" or "ipv6" into type (32 bytes); false without a connection.
    bool GetICEType(char* type) const;
    void SendStunMessage(const std::string& text);

    const std::string& local_ice_ufrag() const { return local_ufrag_; }
    const std::string& local_ice_pwd() const { return local_pwd_; }
    // Chosen when the offer is applied; native before that.
    MediaPath media_path() const { return path_; }

private:
    TransportEvents MakeEvents();
    void PostToSignaling(std::function<void()> task);
    void PostToTransport(std::function<void(IceTransport&)> task);
    void EmitCandidate(const Candidate& candidate);
    std::vector<SendStreamConfig> StreamConfigs() const;
    bool ChoosePath(const SdpMediaSection& video, std::string* error);
    std::optional<DtlsTransportConfig> DtlsConfig() const;

    std::shared_ptr<FactoryCore> core_;
    std::shared_ptr<SignalingQueue> signaling_;
    RtcConfiguration config_;
    PeerConnectionObserver* observer_;  // not owned; outlives this connection
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::string local_ufrag_;
    std::string local_pwd_;
    AnswerParams answer_params_;
    std::vector<std::shared_ptr<MediaStream>> streams_added_;
    std::unique_ptr<SessionDescription> remote_;
    std::optional<VideoSelection> video_;
    std::string video_error_;
    MediaPath path_ = MediaPath::kNative;
    DtlsRole dtls_role_ = DtlsRole::kServer;  // standard path only
    bool local_applied_ = false;
    std::shared_ptr<SendStreamTable> streams_ = std::make_shared<SendStreamTable>();
    std::shared_ptr<IceTransport> transport_;    // signalling thread; null once closed
    std::weak_ptr<IceTransport> transport_weak_;  // set once, for the any-thread calls
};

}  // namespace webrtc
