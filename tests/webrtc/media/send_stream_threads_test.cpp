// The send stream driven as a peer connection drives it: two media threads injecting at once, the
// network thread pacing and answering NACKs, another thread switching the store. Every frame must leave
// whole, in one unbroken run of sequence numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/byte_io.h"
#include "eventually.h"
#include "loopback_network_thread.h"
#include "media/rtp_send_stream.h"
#include "rtcp/rtcp_parser.h"
#include "rtp/rtp_header.h"

namespace webrtc {
namespace {

// The media SSRC. Only packets carrying it are counted and reassembled below. Packets on kRtxSsrc
// are skipped.
constexpr uint32_t kSsrc = 0xA1;
constexpr uint32_t kRtxSsrc = 0xA2;

// Collects every non-RTCP packet the stream sends. The mutex is needed because the network thread
// appends while the feedback and main threads read.
class RecordingTransport final : public PacketTransport {
public:
    // RTCP is filtered out, so packets_ holds only RTP. Every send reports success, so the stream
    // never sees a transport failure here.
    bool SendPacket(const uint8_t* data, size_t len) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!IsRtcpPacket(data, len)) packets_.emplace_back(data, data + len);
        return true;
    }
    // Returns a copy taken under the lock, so callers can iterate it while sending goes on.
    std::vector<std::vector<uint8_t>> Packets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> packets_;
};

TEST(SendStreamThreadsTest, ConcurrentFramesNacksAndStoreSwitchesKeepEveryFrameWhole) {
    LoopbackNetworkThread network;
    RecordingTransport transport;
    SendStreamConfig config;
    config.ssrc = kSsrc;
    config.rtx_ssrc = kRtxSsrc;
    config.payload_type = 96;
    config.rtx_payload_type = 97;
    SendStreamEnvironment env;
    env.clock = &SystemClock();
    env.network = &network;
    env.transport = &transport;
    std::unique_ptr<SendStream> stream = CreateSendStream(config, env);
    // The cast assumes CreateSendStream built an RtpSendStream. It is used only to read Stats() at
    // the end.
    auto* concrete = static_cast<RtpSendStream*>(stream.get());
    // No receive callback is given: NACKs reach the stream only through the tasks the feedback
    // thread posts.
    network.Start(nullptr);
    // The store starts at 300 packets. The feedback thread resizes it while both cameras are still
    // sending.
    stream->SetStorePacketsStatus(true, 300);
    network.Invoke([&] { stream->SetTransportReady(true); });

    constexpr int kFramesPerThread = 150;
    std::vector<size_t> sent_sizes[2];
    auto camera = [&](int index) {
        for (int i = 0; i < kFramesPerThread; ++i) {
            // Sizes are 200 + (i*977 + index*311) % 9000 bytes, so 200 to 9199, and the two
            // threads use different sizes. For example, i=1 and index=1 give 1288 % 9000 = 1288,
            // so 1488 bytes. Every byte is i.
            std::vector<uint8_t> frame(200 + static_cast<size_t>((i * 977 + index * 311) % 9000), static_cast<uint8_t>(i));
            EncodedImage image;
            image._buffer = frame.data();
            image._length = frame.size();
            // Frames 0, 25, 50, 75, 100 and 125 of each thread are key frames; the rest are delta
            // frames.
            image._frameType = i % 25 == 0 ? kVideoFrameKey : kVideoFrameDelta;
            // Only accepted frames are recorded, and a refused frame is not retried. Each
            // sent_sizes entry is written by its own thread only.
            if (stream->OnEncodedImage(image)) sent_sizes[index].push_back(frame.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    std::thread first(camera, 0);
    std::thread second(camera, 1);
    // Each round points a NACK at the newest packet seen so far. Every tenth round also changes
    // the store size, racing with the network thread's retransmissions.
    std::thread feedback([&] {
        for (int i = 0; i < 100; ++i) {
            std::vector<uint8_t> nack = {0x81, 205, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
            // The media SSRC goes at offset 8 of the request.
            StoreU32(&nack[8], kSsrc);
            std::vector<std::vector<uint8_t>> so_far = transport.Packets();
            // The sequence number of the last recorded packet (bytes 2 and 3 of its RTP header) is
            // written at offset 12, so the NACK names a packet just sent.
            if (!so_far.empty()) StoreU16(&nack[12], LoadU16(&so_far.back()[2]));
            // The request is copied into the task and handled on the network thread, as RTCP
            // arriving from the network would be.
            network.PostTask([&stream, nack] { stream->OnRtcpPacket(nack.data(), nack.size()); });
            // At i = 0, 10, …, 90 the store becomes 300 + i packets.
            if (i % 10 == 0) stream->SetStorePacketsStatus(true, static_cast<uint16_t>(300 + i));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    first.join();
    second.join();
    feedback.join();
    size_t frames_sent = sent_sizes[0].size() + sent_sizes[1].size();
    auto last_packets_out = [&] {
        size_t markers = 0;
        // A media packet with the marker bit (0x80 of byte 1) ends a frame. The lambda is true
        // once there are as many markers as accepted frames, meaning every frame's last packet has
        // left.
        for (const auto& p : transport.Packets()) markers += LoadU32(&p[8]) == kSsrc && (p[1] & 0x80) ? 1 : 0;
        return markers == frames_sent;
    };
    ASSERT_TRUE(testsupport::Eventually(last_packets_out));
    network.Invoke([] {});
    // Stats are read while the stream still exists, before reset destroys it.
    SendStreamStats stats = concrete->Stats();
    stream.reset();
    network.Stop();

    std::vector<size_t> rebuilt;
    std::vector<std::vector<uint8_t>> packets = transport.Packets();
    ASSERT_GE(packets.size(), stats.packets_sent);  // a retransmission may leave after the count was read
    size_t frame_bytes = 0;
    uint16_t expected_seq = 0;
    bool first_media = true;
    // Media packets must have consecutive sequence numbers. The uint16_t cast wraps 65535 to 0. A
    // marker closes the frame being summed.
    for (const auto& p : packets) {
        if (LoadU32(&p[8]) != kSsrc) continue;  // retransmission stream
        uint16_t seq = LoadU16(&p[2]);
        ASSERT_TRUE(first_media || seq == expected_seq);
        first_media = false;
        expected_seq = static_cast<uint16_t>(seq + 1);
        size_t header = HasEncryptedMark(p.data(), p.size()) ? kRtpMarkedHeaderSize : kRtpFixedHeaderSize;
        // Payload counts the packet minus its header, which is longer when HasEncryptedMark finds
        // the mark, and minus two further bytes.
        frame_bytes += p.size() - header - 2;
        if (p[1] & 0x80) {
            rebuilt.push_back(frame_bytes);
            frame_bytes = 0;
        }
    }
    // Bytes left over would be a frame that never got its marker packet.
    EXPECT_EQ(frame_bytes, 0u);
    std::vector<size_t> sent(sent_sizes[0]);
    sent.insert(sent.end(), sent_sizes[1].begin(), sent_sizes[1].end());
    // Both lists are sorted because the two threads' frames interleave in no fixed order.
    std::sort(sent.begin(), sent.end());
    std::sort(rebuilt.begin(), rebuilt.end());
    EXPECT_EQ(rebuilt, sent);
    EXPECT_EQ(stats.frames_sent, sent.size());
    // At least one NACK must have been served or counted as missed.
    EXPECT_GT(stats.packets_retransmitted + stats.retransmissions_missed, 0u);
}

}  // namespace
}  // namespace webrtc
