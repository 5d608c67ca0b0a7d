// The standard path's half of RtpSender: a browser gets H.264 as RFC 6184 packets on the negotiated
// payload type, with the same stamping, store, pacer and feedback as the native path. The transport the
// sender was given protects every packet with SRTP.
#include "base/log.h"
#include "media/rtp_sender.h"
#include "rtp/frame_packetizer.h"
#include "rtp/h264_packetizer.h"
#include "rtp/rtp_header.h"

namespace webrtc {

bool RtpSender::SendStandardFrame(EncodedImage& image) {
    // No audio format is negotiated with a browser yet: its frames are not sent, as on the web path.
    if (IsAudioFrame(image.frame_info_)) return true;
    if (image.frame_info_.rtc_enc_type_ != RTC_EncType_H264) {
        if (!refusal_logged_.exchange(true)) {
            RTC_LOG(LS_ERROR) << "a browser viewer was offered H.264 only; the camera's H.265 video is not sent to it";
        }
        counters_.frames_refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::lock_guard<std::mutex> frame_lock(frame_mutex_);
    size_t max_payload = config_.max_packet_size - kRtpFixedHeaderSize - (rtx() ? kRtxOverhead : 0);
    H264Packetizer packetizer(image._buffer, image._length, max_payload, &parameter_sets_);
    size_t queued_bytes = 0;
    for (size_t i = 0; i < packetizer.packet_count(); ++i) {
        queued_bytes += PacerQueue::RecordSize(kRtpFixedHeaderSize + packetizer.PayloadSize(i));
    }
    if (!AdmitAndStamp(image, packetizer.packet_count(), queued_bytes)) return false;
    QueueH264Packets(packetizer, image._timeStamp);
    FinishFrame(image);
    return true;
}

void RtpSender::QueueH264Packets(const H264Packetizer& packetizer, uint32_t timestamp) {
    RtpHeader header;
    header.payload_type = static_cast<uint8_t>(config_.payload_type);
    header.timestamp = timestamp;
    header.ssrc = config_.ssrc;
    for (size_t i = 0; i < packetizer.packet_count(); ++i) {
        header.sequence_number = sequence_number_++;
        header.marker = packetizer.IsLast(i);  // RFC 6184 5.1: the access unit's last packet
        uint8_t* packet = frame_packet_.data();
        size_t len = WriteRtpHeader(header, packet);
        len += packetizer.WritePayload(i, packet + len);
        StoreAndQueue(header.sequence_number, packet, len);
    }
}

}  // namespace webrtc
