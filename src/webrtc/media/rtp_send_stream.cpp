/*
 * Forwards each SendStream call to an RtpSender made in the constructor, and CreateSendStream
 * builds one behind the SendStream interface.
 */
#include "media/rtp_send_stream.h"

#include "media/rtp_sender.h"

namespace webrtc {

RtpSendStream::RtpSendStream(const SendStreamConfig& config, const SendStreamEnvironment& env)
    : sender_(new RtpSender(config, env)) {}

// Stop comes before Release: network-thread tasks still holding their own references then find the
// sender stopped and do nothing, and whichever reference goes last deletes it.
RtpSendStream::~RtpSendStream() {
    sender_->Stop();
    sender_->Release();
}

bool RtpSendStream::OnEncodedImage(EncodedImage& image) { return sender_->SendFrame(image); }

void RtpSendStream::SetStorePacketsStatus(bool enable, uint16_t number) { sender_->SetStorePacketsStatus(enable, number); }

void RtpSendStream::OnRtcpPacket(const uint8_t* data, size_t len) { sender_->OnRtcpPacket(data, len); }

void RtpSendStream::SetTransportReady(bool ready) { sender_->SetTransportReady(ready); }

SendStreamStats RtpSendStream::Stats() const { return sender_->Stats(); }

std::unique_ptr<SendStream> CreateSendStream(const SendStreamConfig& config, const SendStreamEnvironment& env) {
    return std::make_unique<RtpSendStream>(config, env);
}

}  // namespace webrtc
