/*
 * Turns encoded frames into RTP packets, sends them paced and answers a viewer's RTCP. On the
 * caller's thread SendFrame admits a frame, stamps its times, cuts and encrypts its packets,
 * stores each for retransmission and queues it. The pacer then drains the queue on the network
 * thread at a budgeted rate until it is empty. Pacer runs and the sender reports each hold a
 * reference from TaskReference, and feedback parsed by FeedbackReader calls back into Retransmit,
 * OnReceiverReport and RequestKeyFrame. The flow state decides which frames are admitted.
 */
#include "media/rtp_sender.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "rtcp/rtcp_parser.h"
#include "rtcp/sender_report.h"
#include "rtp/frame_packetizer.h"
#include "rtp/rtp_header.h"
#include "rtp/rtx_packet.h"

namespace webrtc {
namespace {

// Two frames of the largest size a camera hands over, so a key frame fits behind a queued one.
constexpr size_t kPacerQueueBytes = 256 * 1024;
// Floor of the pacing rate, 40 Mbit/s: a 100 KB key frame leaves in about 20 ms, well inside a frame
// interval, instead of in one burst that overflows a socket buffer or a home router.
constexpr int64_t kMinPacingBytesPerMs = 5000;
constexpr int64_t kPacingFactor = 4;  // times the stream's own rate
constexpr int64_t kPacerTickMs = 1;
constexpr int64_t kMaxBurstMs = 2;  // budget saved while idle
// Also the span admitted_bytes_ is summed over, so that sum reads as bytes per second.
constexpr int64_t kReportIntervalMs = 1000;
constexpr int64_t kKeyFrameRequestIntervalMs = 500;
// RFC 5905 6: NTP counts from 1900, the Unix clock from 1970.
constexpr int64_t kNtpUnixOffsetMs = 2208988800000LL;

// Taken once at construction: later NTP times are the stack clock plus this offset, so a
// wall-clock step afterwards does not move the stamps.
int64_t NtpOffsetMs(const Clock& clock) {
    int64_t unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return unix_ms + kNtpUnixOffsetMs - clock.NowMs();
}

// Random start for both the media and the RTX sequence numbers.
uint16_t RandomSequenceNumber() {
    std::random_device random;
    return static_cast<uint16_t>(random());
}

// Reads a viewer's feedback for one send stream.
class FeedbackReader final : public RtcpVisitor {
public:
    FeedbackReader(RtpSender* sender, uint32_t ssrc) : sender_(sender), ssrc_(ssrc) {}

    // pid is lost, and each set bit n of blp marks pid + n + 1 lost too: pid 100 with blp 0x0005
    // retransmits 100, 101 and 103. The sum wraps in 16 bits, so pid 65535 with bit 0 set also
    // asks for 0.
    void OnNack(uint32_t media_ssrc, uint16_t pid, uint16_t blp) override {
        if (media_ssrc != ssrc_) return;
        sender_->Retransmit(pid);
        for (int bit = 0; bit < 16; ++bit) {
            if (blp & (1u << bit)) sender_->Retransmit(static_cast<uint16_t>(pid + bit + 1));
        }
    }
    // Matches on the block's reported source, whichever SSRC sent the report.
    void OnReportBlock(uint32_t, const RtcpReportBlock& block) override {
        if (block.source_ssrc == ssrc_) sender_->OnReceiverReport(block);
    }
    void OnPictureLoss(uint32_t media_ssrc) override {
        if (media_ssrc == ssrc_) sender_->RequestKeyFrame();
    }
    void OnFullIntraRequest(uint32_t media_ssrc, uint8_t) override {
        if (media_ssrc == ssrc_) sender_->RequestKeyFrame();
    }

private:
    RtpSender* sender_;
    uint32_t ssrc_;
};

}  // namespace

// send_packet_ has kRtxOverhead more room than a packet, since Retransmit wraps a stored packet
// into it.
RtpSender::RtpSender(const SendStreamConfig& config, const SendStreamEnvironment& env)
    : config_(config),
      env_(env),
      ntp_offset_ms_(NtpOffsetMs(*env.clock)),
      cipher_(config.key),
      sequence_number_(RandomSequenceNumber()),
      frame_packet_(config.max_packet_size),
      store_(config.max_packet_size),
      queue_(kPacerQueueBytes),
      rtx_sequence_number_(RandomSequenceNumber()),
      send_packet_(config.max_packet_size + kRtxOverhead),
      stored_packet_(config.max_packet_size) {}

// The last Release, from the stream or from a finished task, deletes the sender.
void RtpSender::Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

SendStreamStats RtpSender::Stats() const { return counters_.Snapshot(); }

bool RtpSender::SendFrame(EncodedImage& image) {
    // A frame with nothing to send is accepted and counted nowhere.
    if (image._frameType == kEmptyFrame || image._length == 0 || !image._buffer) return true;
    if (config_.standard) return SendStandardFrame(image);
    std::lock_guard<std::mutex> frame_lock(frame_mutex_);
    FramePacketizer packetizer(image, config_.max_packet_size, rtx());
    // The reservation covers the packetizer's bytes plus one queue record's overhead per packet,
    // so every packet of an admitted frame fits.
    size_t queued_bytes = packetizer.TotalBytes() + packetizer.packet_count() * PacerQueue::RecordSize(0);
    if (!AdmitAndStamp(image, packetizer.packet_count(), queued_bytes)) return false;
    QueueFramePackets(packetizer, image._timeStamp);
    FinishFrame(image);
    return true;
}

bool RtpSender::AdmitAndStamp(EncodedImage& image, size_t packet_count, size_t queued_bytes) {
    bool restarts = false;
    // Refusal comes before any reservation, so a refused frame takes no queue room; a frame that
    // cuts into no packets is refused too.
    if (!FlowAdmits(image, &restarts) || stopped_.load() || packet_count == 0) {
        counters_.frames_refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        // If the queue cannot take the whole frame, none of it is queued and the frame counts as
        // dropped.
        if (!queue_.Reserve(queued_bytes)) {
            counters_.frames_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    }
    Flow awaiting = Flow::kAwaitingKeyFrame;
    // Only the step from awaiting to flowing: if the network thread paused the flow meanwhile, the
    // exchange fails and the pause stays.
    if (restarts) flow_.compare_exchange_strong(awaiting, Flow::kFlowing);
    StampFrame(image);
    return true;
}

void RtpSender::FinishFrame(const EncodedImage& image) {
    admitted_bytes_.fetch_add(image._length, std::memory_order_relaxed);
    counters_.frames_sent.fetch_add(1, std::memory_order_relaxed);
    SchedulePacer();
}

bool RtpSender::FlowAdmits(const EncodedImage& image, bool* restarts) const {
    Flow flow = flow_.load();
    if (flow == Flow::kFlowing) return true;
    if (flow != Flow::kAwaitingKeyFrame) return false;
    // Audio passes while a key frame is awaited but does not end the wait.
    if (IsAudioFrame(image.frame_info_)) return true;
    // A delta frame would refer to pictures the viewer never got.
    *restarts = image._frameType == kVideoFrameKey;
    return *restarts;
}

void RtpSender::StampFrame(EncodedImage& image) {
    // The RTP timestamp is derived from the same NTP milliseconds SendReports uses for rtp_time,
    // so a sender report maps this stream's RTP time to NTP on one base.
    int64_t frame_ms = timer_.Stamp(IsAudioFrame(image.frame_info_), image.capture_time_ms_, env_.clock->NowMs());
    image.ntp_time_ms_ = frame_ms + ntp_offset_ms_;
    image._timeStamp = RtpTimeFromNtpMs(image.ntp_time_ms_);
    image.capture_time_ms_ = frame_ms;
}

void RtpSender::QueueFramePackets(const FramePacketizer& packetizer, uint32_t timestamp) {
    RtpPacketFields fields;
    fields.payload_type = static_cast<uint8_t>(config_.payload_type);
    fields.timestamp = timestamp;
    fields.ssrc = config_.ssrc;
    for (size_t i = 0; i < packetizer.packet_count(); ++i) {
        // Sequence numbers run on across frames and wrap after 65535; frame_packet_ is reused for
        // each packet, under frame_mutex_.
        fields.sequence_number = sequence_number_++;
        uint8_t* packet = frame_packet_.data();
        size_t len = packetizer.WritePacket(i, fields, packet);
        // Only packets the packetizer marked are encrypted.
        if (HasEncryptedMark(packet, len)) cipher_.EncryptMarkedPacket(packet, len);
        StoreAndQueue(fields.sequence_number, packet, len);
    }
}

void RtpSender::StoreAndQueue(uint16_t sequence_number, const uint8_t* packet, size_t len) {
    // Stored before it is queued, so a NACK for a packet that has already left still finds it.
    store_.Put(sequence_number, packet, len);
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.Push(packet, len, PacedKind::kMedia);
}

void RtpSender::SchedulePacer() {
    // Only the caller that turns the flag from false to true posts; the others rely on the running
    // pacer, which keeps reposting until the queue is empty.
    if (!pacer_scheduled_.exchange(true)) PostPacer(0);
}

std::shared_ptr<RtpSender> RtpSender::TaskReference() {
    AddRef();
    return std::shared_ptr<RtpSender>(this, [](RtpSender* sender) { sender->Release(); });
}

void RtpSender::PostPacer(int64_t delay_ms) {
    // The captured reference keeps the sender alive until the task itself is destroyed.
    auto task = [self = TaskReference()] { self->RunPacer(); };
    if (delay_ms > 0) {
        env_.network->PostDelayedTask(task, delay_ms);
    } else {
        env_.network->PostTask(task);
    }
}

void RtpSender::RunPacer() {
    // After Stop the chain ends here and nothing more leaves.
    if (stopped_.load()) return;
    DrainWithinBudget();
    bool more;
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        more = !queue_.empty();
        // Cleared under the queue lock: a producer that finds the flag set has queued before this check.
        if (!more) pacer_scheduled_.store(false);
    }
    if (more) PostPacer(kPacerTickMs);
}

void RtpSender::DrainWithinBudget() {
    int64_t now_us = env_.clock->NowUs();
    int64_t rate = PacingBytesPerMs();
    // Budget grows with elapsed time, capped at kMaxBurstMs of rate: at 5000 bytes/ms, 1000 us
    // since the last run earns 5000 bytes against a cap of 10000. The first run starts at the full
    // cap.
    int64_t earned = last_pacer_us_ == 0 ? rate * kMaxBurstMs : (now_us - last_pacer_us_) * rate / 1000;
    budget_bytes_ = std::min(budget_bytes_ + earned, rate * kMaxBurstMs);
    last_pacer_us_ = now_us;
    // A packet larger than the budget left still goes, leaving the budget negative; the next runs'
    // earnings pay off that debt before anything more is sent.
    while (budget_bytes_ > 0) {
        PacedKind kind;
        size_t len;
        {
            std::lock_guard<std::mutex> lock(queue_mutex_);
            len = queue_.Pop(send_packet_.data(), &kind);
        }
        // An empty queue keeps the unspent budget, up to the cap.
        if (len == 0) return;
        env_.transport->SendPacket(send_packet_.data(), len);
        CountSent(send_packet_.data(), len, kind);
        budget_bytes_ -= static_cast<int64_t>(len);
    }
}

void RtpSender::CountSent(const uint8_t* packet, size_t len, PacedKind kind) {
    // Octets count payload only, as a sender report carries them: the packet length less its
    // header.
    size_t header = HasEncryptedMark(packet, len) ? kRtpMarkedHeaderSize : kRtpFixedHeaderSize;
    // RTX retransmissions count under the RTX SSRC's report; without RTX they are queued as kMedia
    // and count as media.
    RtcpSenderCounts& counts = kind == PacedKind::kRetransmission ? rtx_counts_ : media_counts_;
    counts.packets++;
    counts.octets += static_cast<uint32_t>(len - header);
    counters_.packets_sent.fetch_add(1, std::memory_order_relaxed);
}

int64_t RtpSender::PacingBytesPerMs() const {
    // Four times the measured stream rate, with a floor: 1,000,000 bytes/s gives 4000 bytes/ms,
    // raised to 5000; 2,000,000 bytes/s gives 8000.
    return std::max(kMinPacingBytesPerMs, kPacingFactor * stream_bytes_per_s_.load(std::memory_order_relaxed) / 1000);
}

void RtpSender::SetTransportReady(bool ready) {
    Flow flow = flow_.load();
    if (!ready) {
        // A transport never ready stays kNotReady; otherwise the flow pauses, and in both cases
        // queued packets are discarded.
        if (flow != Flow::kNotReady) flow_.store(Flow::kPaused);
        std::lock_guard<std::mutex> lock(queue_mutex_);
        queue_.Clear();
        return;
    }
    // First readiness flows at once; after a pause video restarts only from a requested key frame.
    if (flow == Flow::kNotReady) flow_.store(Flow::kFlowing);
    if (flow == Flow::kPaused) {
        flow_.store(Flow::kAwaitingKeyFrame);
        RequestKeyFrame();
    }
    // The report cycle starts on the first ready call and then reposts itself.
    if (!reporting_) {
        reporting_ = true;
        PostReport();
    }
}

void RtpSender::PostReport() {
    env_.network->PostDelayedTask([self = TaskReference()] { self->SendReports(); }, kReportIntervalMs);
}

void RtpSender::SendReports() {
    if (stopped_.load()) return;
    // Reposted first, so the cycle goes on even in rounds that send no report.
    PostReport();
    // The bytes admitted over the last interval, read as bytes per second, drive both the pacing
    // rate and the retransmit limiter's media rate.
    stream_bytes_per_s_.store(static_cast<int64_t>(admitted_bytes_.exchange(0)));
    limiter_.SetMediaRate(stream_bytes_per_s_.load());
    Flow flow = flow_.load();
    if (flow == Flow::kNotReady || flow == Flow::kPaused) return;
    int64_t ntp_ms = env_.clock->NowMs() + ntp_offset_ms_;
    RtcpSenderInfo info;
    info.ntp_time = NtpTimeFromMs(ntp_ms);
    info.rtp_time = RtpTimeFromNtpMs(ntp_ms);
    info.ssrc = config_.ssrc;
    info.packet_count = media_counts_.packets;
    info.octet_count = media_counts_.octets;
    uint8_t compound[2 * kSenderReportSize];
    size_t len = WriteSenderReport(info, compound);
    // With RTX, a second report for the RTX SSRC follows in the same compound packet.
    if (rtx()) {
        info.ssrc = config_.rtx_ssrc;
        info.packet_count = rtx_counts_.packets;
        info.octet_count = rtx_counts_.octets;
        len += WriteSenderReport(info, compound + len);
    }
    env_.transport->SendPacket(compound, len);
}

void RtpSender::OnRtcpPacket(const uint8_t* data, size_t len) {
    if (stopped_.load()) return;
    FeedbackReader reader(this, config_.ssrc);
    ParseRtcp(data, len, &reader);
}

void RtpSender::Retransmit(uint16_t sequence_number) {
    // Zero length means the store holds no packet under that number.
    size_t len = store_.Get(sequence_number, stored_packet_.data());
    if (len == 0) {
        counters_.retransmissions_missed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The limiter can refuse a packet as resent too soon or as over its budget; each refusal is
    // counted under its own kind.
    RetransmitLimiter::Verdict verdict = limiter_.Check(sequence_number, len, env_.clock->NowMs());
    if (verdict != RetransmitLimiter::Verdict::kSend) {
        auto& count = verdict == RetransmitLimiter::Verdict::kTooSoon ? counters_.retransmissions_too_soon
                                                                      : counters_.retransmissions_over_budget;
        count.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const uint8_t* packet = stored_packet_.data();
    PacedKind kind = PacedKind::kMedia;
    // With RTX the stored packet is wrapped onto the RTX payload type, SSRC and sequence numbers;
    // otherwise it is queued again exactly as stored.
    if (rtx()) {
        len = WriteRtxPacket(stored_packet_.data(), len, static_cast<uint8_t>(config_.rtx_payload_type),
                             rtx_sequence_number_++, config_.rtx_ssrc, send_packet_.data());
        packet = send_packet_.data();
        kind = PacedKind::kRetransmission;
    }
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        // A zero length from WriteRtxPacket is dropped like a full queue.
        if (len == 0 || !queue_.Reserve(PacerQueue::RecordSize(len))) {
            counters_.retransmissions_dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        queue_.Push(packet, len, kind);
    }
    counters_.packets_retransmitted.fetch_add(1, std::memory_order_relaxed);
    SchedulePacer();
}

// RFC 3550 6.4.1: the round trip is the middle 32 bits of NTP now, less the report's LSR and DLSR, in
// 1/65536 s.
void RtpSender::OnReceiverReport(const RtcpReportBlock& block) {
    // A zero LSR means the viewer has received no sender report yet, so there is no round trip to
    // measure.
    if (block.last_sr == 0) return;
    uint32_t now = static_cast<uint32_t>(NtpTimeFromMs(env_.clock->NowMs() + ntp_offset_ms_) >> 16);
    uint32_t rtt = now - block.last_sr - block.delay_since_last_sr;
    if (rtt >= 0x80000000u) return;  // a report from before a clock step
    // Converts 1/65536 s units to milliseconds: 6554 units give 6554 * 1000 / 65536 = 100 ms.
    limiter_.SetRtt(static_cast<int64_t>(rtt) * 1000 / 65536);
}

void RtpSender::RequestKeyFrame() {
    int64_t now = env_.clock->NowMs();
    // The first request always passes; later ones pass at most once per
    // kKeyFrameRequestIntervalMs, and only those passed on are counted.
    if (key_requested_ && now - last_key_request_ms_ < kKeyFrameRequestIntervalMs) return;
    key_requested_ = true;
    last_key_request_ms_ = now;
    counters_.key_frame_requests.fetch_add(1, std::memory_order_relaxed);
    if (env_.on_key_frame_request) env_.on_key_frame_request();
}

}  // namespace webrtc
