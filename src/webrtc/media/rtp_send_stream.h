// The send stream of one video channel (audio travels on it too): the SendStream a peer connection
// drives, over an RtpSender that outlives it until its network-thread tasks have run.
#pragma once

#include <memory>

#include "api/send_stream.h"
#include "media/send_stream_stats.h"

namespace webrtc {

class RtpSender;

class RtpSendStream final : public SendStream {
public:
    RtpSendStream(const SendStreamConfig& config, const SendStreamEnvironment& env);
    // Sends nothing more; tasks still queued on the network thread find the sender stopped.
    ~RtpSendStream() override;

    bool OnEncodedImage(EncodedImage& image) override;
    void SetStorePacketsStatus(bool enable, uint16_t number) override;
    void OnRtcpPacket(const uint8_t* data, size_t len) override;
    void SetTransportReady(bool ready) override;
    SendStreamStats Stats() const;

private:
    RtpSender* sender_;  // shared with the tasks it posted; released, not deleted
};

// Matches SendStreamFactory: a peer connection's way to make a send stream per video channel.
std::unique_ptr<SendStream> CreateSendStream(const SendStreamConfig& config, const SendStreamEnvironment& env);

}  // namespace webrtc
