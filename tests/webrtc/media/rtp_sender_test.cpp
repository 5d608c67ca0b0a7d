// The send stream stepped through with a manual clock and task runner: what leaves, when, and what
// feedback does to it.
#include <gtest/gtest.h>

#include <vector>

#include "base/byte_io.h"
#include "manual_runtime.h"
#include "media/rtp_send_stream.h"
#include "rtcp/rtcp_parser.h"
#include "rtp/rtp_header.h"

namespace webrtc {
namespace {

// Feedback and reports are matched against these SSRCs.
constexpr uint32_t kSsrc = 0x1234;
constexpr uint32_t kRtxSsrc = 0x5678;

class SendStreamTest : public ::testing::Test {
protected:
    // Builds a new stream on payload type 96; -1 leaves retransmission packets off, and the tests
    // that pass 97 turn them on with kRtxSsrc.
    void Start(int rtx_payload_type = -1) {
        SendStreamConfig config;
        config.ssrc = kSsrc;
        config.rtx_ssrc = kRtxSsrc;
        config.payload_type = 96;
        config.rtx_payload_type = rtx_payload_type;
        config.key = {'k', 'e', 'y', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c'};
        SendStreamEnvironment env;
        env.clock = &clock_;
        env.network = &runner_;
        env.transport = &transport_;
        // Counts every key frame request, to compare with the feedback fed in.
        env.on_key_frame_request = [this] { ++key_requests_; };
        stream_ = std::make_unique<RtpSendStream>(config, env);
    }

    // Capture times go 40000, 40040, and so on, 40 ms apart whatever the manual clock shows.
    bool Send(size_t len, FrameType type = kVideoFrameDelta) {
        frame_.assign(len, 0x5A);
        EncodedImage image;
        image._buffer = frame_.data();
        image._length = frame_.size();
        image._frameType = type;
        image.capture_time_ms_ = 40000 + 40 * frames_++;
        return stream_->OnEncodedImage(image);
    }

    void Feedback(const std::vector<uint8_t>& rtcp) { stream_->OnRtcpPacket(rtcp.data(), rtcp.size()); }

    std::vector<std::vector<uint8_t>> RtpPackets() const {
        std::vector<std::vector<uint8_t>> rtp;
        for (const auto& p : transport_.packets) {
            // Leaves out RTCP, so counts refer only to media and retransmitted packets.
            if (!IsRtcpPacket(p.data(), p.size())) rtp.push_back(p);
        }
        return rtp;
    }

    // A 16-byte generic NACK: FMT 1 with packet type 205, length 3 words and sender SSRC 1, then
    // the media SSRC, the first lost sequence number pid, and blp, a bitmask of the 16 that
    // follow.
    static std::vector<uint8_t> Nack(uint32_t media_ssrc, uint16_t pid, uint16_t blp) {
        std::vector<uint8_t> nack = {0x81, 205, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        StoreU32(&nack[8], media_ssrc);
        StoreU16(&nack[12], pid);
        StoreU16(&nack[14], blp);
        return nack;
    }

    ManualClock clock_;
    ManualTaskRunner runner_{&clock_};
    CapturingTransport transport_;
    std::unique_ptr<RtpSendStream> stream_;
    std::vector<uint8_t> frame_;
    int frames_ = 0;
    int key_requests_ = 0;
};

// Collects each sender report found while parsing.
class ReportReader : public RtcpVisitor {
public:
    void OnSenderReport(const RtcpSenderInfo& info) override { reports.push_back(info); }
    std::vector<RtcpSenderInfo> reports;
};

TEST_F(SendStreamTest, RefusesFramesUntilTheTransportIsReadyButTakesEmptyOnes) {
    Start();
    // Before the transport is ready, a frame with data is refused, while a zero-length frame and a
    // kEmptyFrame are accepted.
    EXPECT_FALSE(Send(1000));
    EXPECT_TRUE(Send(0));
    EXPECT_TRUE(Send(1000, kEmptyFrame));
    stream_->SetTransportReady(true);
    EXPECT_TRUE(Send(1000));
    runner_.RunDue();
    EXPECT_EQ(RtpPackets().size(), 1u);
    stream_->SetTransportReady(false);
    EXPECT_FALSE(Send(1000));
    // Two refusals: the first Send and the one after the transport went down.
    EXPECT_EQ(stream_->Stats().frames_refused, 2u);
}

// A pause (the viewer silent) drops what waits for the pacer; back, the stream asks for a key frame and
// lets audio through at once but no delta frame before that key frame, which would refer to lost pictures.
TEST_F(SendStreamTest, AfterAPauseThePictureRestartsAtAKeyFrameAskedFor) {
    Start();
    stream_->SetTransportReady(true);
    ASSERT_TRUE(Send(1000, kVideoFrameKey));
    ASSERT_TRUE(Send(1000));
    stream_->SetTransportReady(false);
    // Pacer tasks run here, but nothing leaves because the pause dropped the queued frames.
    runner_.AdvanceMs(5);
    EXPECT_TRUE(RtpPackets().empty());
    EXPECT_FALSE(Send(1000));
    // No key frame is asked for while paused; the request comes once readiness returns.
    EXPECT_EQ(key_requests_, 0);

    stream_->SetTransportReady(true);
    EXPECT_EQ(key_requests_, 1);
    // A delta frame right after resuming is refused because no key frame has passed since.
    EXPECT_FALSE(Send(1000));
    EncodedImage audio;
    audio._buffer = frame_.data();
    audio._length = 160;
    audio._frameType = kVideoFrameDelta;
    // Marked as mixer audio, it passes while video still waits for a key frame.
    audio.frame_info_.rtc_frame_type_ = RTC_FrameType_Mixer_Audio;
    EXPECT_TRUE(stream_->OnEncodedImage(audio));
    EXPECT_TRUE(Send(1000, kVideoFrameKey));
    EXPECT_TRUE(Send(1000));
    runner_.AdvanceMs(5);
    std::vector<std::vector<uint8_t>> rtp = RtpPackets();
    ASSERT_EQ(rtp.size(), 3u);
    // The audio leaves first; only the key frame carries the encrypted mark.
    EXPECT_FALSE(HasEncryptedMark(rtp[0].data(), rtp[0].size()));  // the audio
    EXPECT_TRUE(HasEncryptedMark(rtp[1].data(), rtp[1].size()));   // the key frame
    EXPECT_FALSE(HasEncryptedMark(rtp[2].data(), rtp[2].size()));
    // The two refusals are the delta frame sent while paused and the one sent before the key
    // frame.
    EXPECT_EQ(stream_->Stats().frames_refused, 2u);
}

// A 100 KB key frame at the pacing floor of 5000 bytes/ms: a burst of two milliseconds' worth at once,
// then a share every millisecond, not everything in one go.
TEST_F(SendStreamTest, SpreadsALargeKeyFrameOverSeveralMilliseconds) {
    Start();
    stream_->SetTransportReady(true);
    // RunDue without moving the clock sends only the first burst.
    ASSERT_TRUE(Send(100000, kVideoFrameKey));
    runner_.RunDue();
    size_t first_burst = RtpPackets().size();
    // Two milliseconds at 5000 bytes/ms is 10000 bytes, roughly 8 to 10 packets once headers are
    // counted.
    EXPECT_GE(first_burst, 8u);
    EXPECT_LE(first_burst, 10u);
    int ms = 0;
    while (RtpPackets().size() < 85 && ms < 100) {
        runner_.AdvanceMs(1);
        ++ms;
    }
    // The loop stops at 100 ms if pacing stalls.
    EXPECT_EQ(RtpPackets().size(), 85u);  // ceil(100000 / 1178)
    EXPECT_GE(ms, 15);
    EXPECT_LE(ms, 25);
    // The marker bit, the top bit of byte 1, ends the frame on its last packet.
    EXPECT_TRUE(RtpPackets().back()[1] & 0x80);
}

// Nothing drains while the runner is held: the byte bound is reached, and the frames beyond it are
// dropped whole, so every packet that finally leaves belongs to a complete frame.
TEST_F(SendStreamTest, FullQueueDropsWholeFramesAndCountsThem) {
    Start();
    stream_->SetTransportReady(true);
    int accepted = 0;
    // With the clock held, nothing drains: four frames of about 61 KB fit in 262144 bytes, and a
    // fifth would not.
    for (int i = 0; i < 10; ++i) accepted += Send(60000) ? 1 : 0;
    EXPECT_EQ(accepted, 4);  // 4 x ~61 KB in the 256 KiB queue
    EXPECT_EQ(stream_->Stats().frames_dropped, 6u);
    runner_.AdvanceMs(200);
    std::vector<std::vector<uint8_t>> rtp = RtpPackets();
    // Each 60000-byte frame is 51 packets, since 60000 / 1178 = 50.9.
    ASSERT_EQ(rtp.size(), 4u * 51u);
    for (size_t i = 0; i < rtp.size(); ++i) {
        // Sequence numbers have no gap, as dropped frames never got any, and only every 51st
        // packet carries the marker.
        EXPECT_EQ(LoadU16(&rtp[i][2]), static_cast<uint16_t>(LoadU16(&rtp[0][2]) + i));  // no gap
        EXPECT_EQ((rtp[i][1] & 0x80) != 0, i % 51 == 50);
    }
}

TEST_F(SendStreamTest, NackResendsStoredPacketsByteForByteAndCountsMisses) {
    Start();
    stream_->SetStorePacketsStatus(true, 300);
    stream_->SetTransportReady(true);
    ASSERT_TRUE(Send(5000, kVideoFrameKey));
    runner_.AdvanceMs(5);
    std::vector<std::vector<uint8_t>> first = RtpPackets();
    ASSERT_EQ(first.size(), 5u);
    uint16_t base = LoadU16(&first[0][2]);
    // blp 0x0005 sets bits 0 and 2, asking for base + 1 and base + 3 besides base.
    Feedback(Nack(kSsrc, base, 0x0005));  // base, base + 1, base + 3
    // base + 100 was never sent, so it counts as a miss.
    Feedback(Nack(kSsrc, static_cast<uint16_t>(base + 100), 0));
    Feedback(Nack(kSsrc + 1, base, 0));  // another stream's: ignored
    runner_.AdvanceMs(5);
    std::vector<std::vector<uint8_t>> all = RtpPackets();
    ASSERT_EQ(all.size(), 8u);
    // Without retransmission packets, a resend matches the original, sequence number and SSRC
    // included.
    EXPECT_EQ(all[5], first[0]);
    EXPECT_EQ(all[6], first[1]);
    EXPECT_EQ(all[7], first[3]);
    EXPECT_EQ(stream_->Stats().packets_retransmitted, 3u);
    EXPECT_EQ(stream_->Stats().retransmissions_missed, 1u);
}

TEST_F(SendStreamTest, NackWithRtxNegotiatedSendsRetransmissionPackets) {
    Start(97);
    stream_->SetStorePacketsStatus(true, 300);
    stream_->SetTransportReady(true);
    ASSERT_TRUE(Send(3000, kVideoFrameKey));
    runner_.AdvanceMs(5);
    std::vector<std::vector<uint8_t>> first = RtpPackets();
    ASSERT_EQ(first.size(), 3u);
    Feedback(Nack(kSsrc, LoadU16(&first[1][2]), 0));
    runner_.AdvanceMs(5);
    std::vector<uint8_t> rtx = RtpPackets().back();
    // The retransmission packet adds the 2-byte original sequence number, so it is 2 bytes longer.
    ASSERT_EQ(rtx.size(), first[1].size() + 2);
    // Payload type is the low 7 bits of byte 1, with the marker bit masked off.
    EXPECT_EQ(rtx[1] & 0x7F, 97);
    EXPECT_EQ(LoadU32(&rtx[8]), kRtxSsrc);
    EXPECT_EQ(LoadU16(&rtx[16]), LoadU16(&first[1][2]));  // OSN after the marked header
    // After the original sequence number comes the original payload, which started at byte 16.
    EXPECT_TRUE(std::equal(rtx.begin() + 18, rtx.end(), first[1].begin() + 16));
}

// A viewer that repeats its NACK every 40 ms gets the packet once per round trip: 100 ms until a
// receiver report measures it (RFC 3550 6.4.1), here 20 ms.
TEST_F(SendStreamTest, APacketIsResentOncePerRoundTripMeasuredByReceiverReports) {
    Start();
    stream_->SetStorePacketsStatus(true, 300);
    // The test expects the first sender report one second from now.
    int64_t report_ms = clock_.NowMs() + 1000;  // the first sender report
    stream_->SetTransportReady(true);
    ASSERT_TRUE(Send(3000, kVideoFrameKey));
    // A full second lets all three packets and the first sender report leave.
    runner_.AdvanceMs(1000);
    ASSERT_EQ(RtpPackets().size(), 3u);
    uint16_t lost = LoadU16(&RtpPackets()[1][2]);
    // NACKs at 0, 40, 80 and 120 ms against the 100 ms default: resent at 0 and 120 ms, too soon
    // at 40 and 80 ms.
    for (int i = 0; i < 4; ++i) {
        Feedback(Nack(kSsrc, lost, 0));
        runner_.AdvanceMs(40);
    }
    EXPECT_EQ(RtpPackets().size(), 5u);  // at 0 and 120 ms, not at 40 and 80
    EXPECT_EQ(stream_->Stats().retransmissions_too_soon, 2u);

    ReportReader reader;
    for (const auto& p : transport_.packets) {
        if (IsRtcpPacket(p.data(), p.size())) ParseRtcp(p.data(), p.size(), &reader);
    }
    ASSERT_EQ(reader.reports.size(), 1u);
    // LSR is the middle 32 bits of the report's 64-bit NTP time.
    uint32_t lsr = static_cast<uint32_t>(reader.reports.back().ntp_time >> 16);
    int64_t since_report_ms = clock_.NowMs() - report_ms;
    // A receiver report with one block: length 7 words and a reporter SSRC, then the block with
    // kSsrc at byte 8, LSR at byte 24 and DLSR at byte 28.
    std::vector<uint8_t> rr = {0x81, 201, 0, 7, 0x0B, 0xAD, 0xCA, 0xFE};
    rr.resize(32, 0);
    StoreU32(&rr[8], kSsrc);
    StoreU32(&rr[24], lsr);
    // DLSR is in units of 1/65536 s; reporting all but 20 ms of the time since the report makes
    // the measured round trip 20 ms.
    StoreU32(&rr[28], static_cast<uint32_t>((since_report_ms - 20) * 65536 / 1000));  // DLSR: all but 20 ms
    Feedback(rr);
    size_t before = RtpPackets().size();
    Feedback(Nack(kSsrc, lost, 0));
    runner_.AdvanceMs(25);
    Feedback(Nack(kSsrc, lost, 0));
    runner_.AdvanceMs(5);
    // With a 20 ms round trip, two NACKs 25 ms apart both lead to a resend.
    EXPECT_EQ(RtpPackets().size(), before + 2);
}

TEST_F(SendStreamTest, PictureLossAndFullIntraRequestAskForAKeyFrameAtMostTwiceASecond) {
    Start();
    stream_->SetTransportReady(true);
    // A PLI and a FIR, both naming SSRC 0x1234 as media source; the pair together brings one
    // request.
    std::vector<uint8_t> pli = {0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0x12, 0x34};
    std::vector<uint8_t> fir = {0x84, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 1, 0, 0, 0};
    Feedback(pli);
    Feedback(fir);
    EXPECT_EQ(key_requests_, 1);
    // At 499 ms the PLI is still within the window; at 500 ms the FIR is honoured.
    runner_.AdvanceMs(499);
    Feedback(pli);
    EXPECT_EQ(key_requests_, 1);
    runner_.AdvanceMs(1);
    Feedback(fir);
    EXPECT_EQ(key_requests_, 2);
    // This PLI names another SSRC, so it asks for nothing, even after the window has opened again.
    Feedback({0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0x99, 0x99});  // not our stream
    runner_.AdvanceMs(600);
    Feedback({0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0x99, 0x99});
    EXPECT_EQ(key_requests_, 2);
}


TEST_F(SendStreamTest, SendsSenderReportsForTheMediaAndRetransmissionStreamsEverySecond) {
    Start(97);
    stream_->SetTransportReady(true);
    ASSERT_TRUE(Send(3000));
    // Sender reports go at one and two seconds, each one media report and one retransmission
    // report.
    runner_.AdvanceMs(2500);
    ReportReader reader;
    for (const auto& p : transport_.packets) {
        if (IsRtcpPacket(p.data(), p.size())) {
            EXPECT_TRUE(ParseRtcp(p.data(), p.size(), &reader));
        }
    }
    // Four reports in order: media, retransmission, media, retransmission.
    ASSERT_EQ(reader.reports.size(), 4u);
    EXPECT_EQ(reader.reports[0].ssrc, kSsrc);
    EXPECT_EQ(reader.reports[0].packet_count, 3u);
    // 3000 frame bytes plus a 2-byte payload header in each of the 3 packets.
    EXPECT_EQ(reader.reports[0].octet_count, 3000u + 3 * 2);  // frame and payload headers
    EXPECT_EQ(reader.reports[1].ssrc, kRtxSsrc);
    EXPECT_EQ(reader.reports[1].packet_count, 0u);
    // Reports a second apart differ by 90000 ticks of the 90 kHz clock.
    EXPECT_EQ(reader.reports[2].rtp_time - reader.reports[0].rtp_time, 90000u);
}

TEST_F(SendStreamTest, StampsFramesWith90kHzTimeFromTheCaptureTime) {
    Start();
    stream_->SetTransportReady(true);
    ASSERT_TRUE(Send(100));
    // The clock moves 7 ms, but capture times differ by 40 ms, and RTP time follows capture time:
    // 40 * 90 = 3600 ticks.
    clock_.AdvanceMs(7);
    ASSERT_TRUE(Send(100));  // captured 40 ms after the first
    runner_.AdvanceMs(2);
    std::vector<std::vector<uint8_t>> rtp = RtpPackets();
    ASSERT_EQ(rtp.size(), 2u);
    EXPECT_EQ(LoadU32(&rtp[1][4]) - LoadU32(&rtp[0][4]), 40u * 90);
}

TEST_F(SendStreamTest, TasksLeftBehindByADestroyedStreamSendNothing) {
    Start();
    stream_->SetTransportReady(true);
    ASSERT_TRUE(Send(50000, kVideoFrameKey));
    // The key frame's pacer tasks are still queued when the stream goes; running them later must
    // send nothing.
    stream_.reset();
    runner_.AdvanceMs(2000);
    EXPECT_TRUE(transport_.packets.empty());
}

}  // namespace
}  // namespace webrtc
