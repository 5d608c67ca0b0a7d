// What a send stream has done, for tests, benchmarks and the peer connection's statistics.
#pragma once

#include <atomic>
#include <cstdint>

namespace webrtc {

struct SendStreamStats {
    uint64_t frames_sent = 0;
    uint64_t frames_refused = 0;       // transport not ready, or the frame cannot be cut
    uint64_t frames_dropped = 0;       // whole frames the full pacer queue did not take
    uint64_t packets_sent = 0;         // every RTP packet that left, retransmissions included
    uint64_t packets_retransmitted = 0;
    uint64_t retransmissions_missed = 0;   // asked for, but no longer (or never) stored
    uint64_t retransmissions_dropped = 0;  // the full pacer queue did not take them
    uint64_t retransmissions_too_soon = 0;  // the packet was sent again less than a round trip before
    uint64_t retransmissions_over_budget = 0;  // beyond half the media rate
    uint64_t key_frame_requests = 0;       // passed on after rate limiting
};

// The same counts, updated from the media and network threads.
struct SendStreamCounters {
    std::atomic<uint64_t> frames_sent{0};
    std::atomic<uint64_t> frames_refused{0};
    std::atomic<uint64_t> frames_dropped{0};
    std::atomic<uint64_t> packets_sent{0};
    std::atomic<uint64_t> packets_retransmitted{0};
    std::atomic<uint64_t> retransmissions_missed{0};
    std::atomic<uint64_t> retransmissions_dropped{0};
    std::atomic<uint64_t> retransmissions_too_soon{0};
    std::atomic<uint64_t> retransmissions_over_budget{0};
    std::atomic<uint64_t> key_frame_requests{0};

    SendStreamStats Snapshot() const;
};

// Packet and payload-octet counts of one SSRC, as its sender report carries them (RFC 3550 6.4.1).
struct RtcpSenderCounts {
    uint32_t packets = 0;
    uint32_t octets = 0;
};

}  // namespace webrtc
