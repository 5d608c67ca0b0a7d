// Creates peer connections. The thread that creates the factory is the signalling thread: it must call
// ProcessMessages from its own loop, which is where every observer callback runs. All sockets of all
// peer connections live on one network thread that the factory starts.
#pragma once

#include <memory>
#include <string>

#include "api/send_stream.h"
#include "dtls/dtls_certificate.h"
#include "media/rtp_send_stream.h"
#include "net/network_thread.h"
#include "pc/media_stream.h"
#include "pc/peer_connection.h"
#include "pc/rtc_configuration.h"
#include "pc/signaling_queue.h"

namespace webrtc {

// Shared by the factory and its peer connections, so either may go first.
struct FactoryCore {
    std::shared_ptr<SignalingQueue> signaling = std::make_shared<SignalingQueue>();
    NetworkThread network;
    SendStreamFactory send_stream_factory = CreateSendStream;
    // The device's one DTLS identity, made with the factory; null when it could not be made.
    std::shared_ptr<const DtlsCertificate> certificate = MakeDeviceCertificate();
};

class PeerConnectionFactory {
public:
    PeerConnectionFactory() : core_(std::make_shared<FactoryCore>()) {}

    // Replaces the RTP send streams for the peer connections created afterwards (tests record with it);
    // an empty factory sends no media.
    void SetSendStreamFactory(SendStreamFactory factory) { core_->send_stream_factory = std::move(factory); }
    // Signalling thread: runs the callbacks that are due, waiting up to wait_ms for one; how many ran.
    int ProcessMessages(int wait_ms) { return core_->signaling->ProcessMessages(wait_ms); }
    // Lets the caller queue its own work behind the callbacks, on the signalling thread.
    TaskRunner* signaling_thread() const { return core_->signaling.get(); }

    std::shared_ptr<MediaStream> CreateLocalMediaStream(const std::string& label) const {
        return std::make_shared<MediaStream>(label);
    }
    std::shared_ptr<VideoTrack> CreateVideoTrack(const std::string& id) const { return std::make_shared<VideoTrack>(id); }
    std::shared_ptr<PeerConnection> CreatePeerConnection(const RtcConfiguration& config,
                                                         PeerConnectionObserver* observer) const {
        if (observer == nullptr) return nullptr;
        return std::make_shared<PeerConnection>(core_, config, observer);
    }

private:
    std::shared_ptr<FactoryCore> core_;
};

}  // namespace webrtc
