// The working part of a send stream: stamps, cuts, encrypts, stores and queues frames on the caller's
// thread; paces, retransmits, answers RTCP and reports on the network thread. Tasks it posts hold a
// reference, so it lives until the last of them has run even when its stream is gone; Stop() makes
// those tasks do nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "api/send_stream.h"
#include "media/frame_timer.h"
#include "media/pacer_queue.h"
#include "media/packet_store.h"
#include "media/payload_cipher.h"
#include "media/retransmit_limiter.h"
#include "media/send_stream_stats.h"
#include "rtp/h264_parameter_sets.h"

namespace webrtc {

class FramePacketizer;
class H264Packetizer;
struct RtcpReportBlock;

class RtpSender {
public:
    RtpSender(const SendStreamConfig& config, const SendStreamEnvironment& env);
    RtpSender(const RtpSender&) = delete;
    RtpSender& operator=(const RtpSender&) = delete;

    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    bool SendFrame(EncodedImage& image);
    void SetStorePacketsStatus(bool enable, uint16_t number) { store_.SetStatus(enable, number); }
    void OnRtcpPacket(const uint8_t* data, size_t len);
    void SetTransportReady(bool ready);
    void Stop() { stopped_.store(true); }
    SendStreamStats Stats() const;

    // Called by the RTCP reader on the network thread.
    void Retransmit(uint16_t sequence_number);
    void RequestKeyFrame();
    void OnReceiverReport(const RtcpReportBlock& block);

private:
    ~RtpSender() = default;
    // One more reference, held by a posted task and released when the task goes, whether it ran or a
    // stopping network thread dropped it unrun.
    std::shared_ptr<RtpSender> TaskReference();

    bool rtx() const { return config_.rtx_payload_type >= 0; }
    bool FlowAdmits(const EncodedImage& image, bool* restarts) const;
    // With frame_mutex_ held: refuses the frame or reserves its room in the pacer queue and stamps it;
    // after its packets are queued, FinishFrame counts it and wakes the pacer.
    bool AdmitAndStamp(EncodedImage& image, size_t packet_count, size_t queued_bytes);
    void FinishFrame(const EncodedImage& image);
    void StampFrame(EncodedImage& image);
    void QueueFramePackets(const FramePacketizer& packetizer, uint32_t timestamp);
    // A packet ready to go: kept for retransmission, then handed to the pacer.
    void StoreAndQueue(uint16_t sequence_number, const uint8_t* packet, size_t len);
    // The standard path's frames (rtp_sender_standard.cpp).
    bool SendStandardFrame(EncodedImage& image);
    void QueueH264Packets(const H264Packetizer& packetizer, uint32_t timestamp);
    void SchedulePacer();
    void PostPacer(int64_t delay_ms);
    void RunPacer();
    void DrainWithinBudget();
    void CountSent(const uint8_t* packet, size_t len, PacedKind kind);
    void PostReport();
    void SendReports();
    int64_t PacingBytesPerMs() const;

    const SendStreamConfig config_;
    const SendStreamEnvironment env_;
    const int64_t ntp_offset_ms_;  // NTP milliseconds (since 1900) minus the stack clock's
    // Whether frames go out: none before the transport is first ready nor while it is paused (the viewer
    // silent); after a pause the picture restarts at a key frame, audio at once. Written by the network
    // thread, and by the caller's thread for the step from kAwaitingKeyFrame to kFlowing.
    enum class Flow : uint8_t { kNotReady, kFlowing, kPaused, kAwaitingKeyFrame };

    std::atomic<int> refs_{1};
    std::atomic<bool> stopped_{false};
    std::atomic<Flow> flow_{Flow::kNotReady};
    std::atomic<bool> refusal_logged_{false};  // standard path: a codec no browser was offered

    // Caller side, one frame at a time.
    std::mutex frame_mutex_;
    FrameTimer timer_;
    PayloadCipher cipher_;
    uint16_t sequence_number_;
    std::vector<uint8_t> frame_packet_;
    H264ParameterSets parameter_sets_;  // standard path: for key frames sent without them

    PacketStore store_;

    std::mutex queue_mutex_;
    PacerQueue queue_;
    std::atomic<bool> pacer_scheduled_{false};

    // Network thread only.
    bool reporting_ = false;
    int64_t budget_bytes_ = 0;
    int64_t last_pacer_us_ = 0;
    int64_t last_key_request_ms_ = 0;
    bool key_requested_ = false;
    RetransmitLimiter limiter_;
    uint16_t rtx_sequence_number_;
    std::vector<uint8_t> send_packet_;
    std::vector<uint8_t> stored_packet_;
    RtcpSenderCounts media_counts_;
    RtcpSenderCounts rtx_counts_;

    std::atomic<uint64_t> admitted_bytes_{0};     // since the last report, for the pacing rate
    std::atomic<int64_t> stream_bytes_per_s_{0};
    SendStreamCounters counters_;
};

}  // namespace webrtc
