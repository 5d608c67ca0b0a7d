#include "srtp/srtp_transport.h"

#include <cstring>

#include "base/log.h"
#include "rtcp/rtcp_parser.h"

namespace webrtc {

SrtpTransport::SrtpTransport(PacketTransport* pair, std::unique_ptr<SrtpSession> session, size_t max_packet_size)
    : pair_(pair), session_(std::move(session)), buffer_(max_packet_size + SrtpSession::kMaxOverhead) {}

bool SrtpTransport::SendPacket(const uint8_t* data, size_t len) {
    if (len + SrtpSession::kMaxOverhead > buffer_.size()) return false;
    std::memcpy(buffer_.data(), data, len);
    bool rtcp = IsRtcpPacket(data, len);
    bool ok = rtcp ? session_->ProtectRtcp(buffer_.data(), &len, buffer_.size())
                   : session_->ProtectRtp(buffer_.data(), &len, buffer_.size());
    // Nothing leaves in clear: a packet SRTP refuses is not sent.
    return ok && pair_->SendPacket(buffer_.data(), len);
}

bool SrtpTransport::UnprotectRtcp(uint8_t* data, size_t* len) {
    if (session_->UnprotectRtcp(data, len)) return true;
    // Logged at the 1st, 2nd, 4th... refusal, so a flood costs a few lines.
    ++refused_;
    if ((refused_ & (refused_ - 1)) == 0) RTC_LOG(LS_WARNING) << "SRTCP refused, " << refused_ << " so far";
    return false;
}

}  // namespace webrtc
