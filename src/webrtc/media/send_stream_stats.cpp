/*
 * Copies the atomic counters a send stream updates into a plain SendStreamStats.
 */
#include "media/send_stream_stats.h"

namespace webrtc {

// Each counter is loaded on its own, so a snapshot taken while packets flow may mix counts from
// slightly different moments.
SendStreamStats SendStreamCounters::Snapshot() const {
    SendStreamStats stats;
    stats.frames_sent = frames_sent.load();
    stats.frames_refused = frames_refused.load();
    stats.frames_dropped = frames_dropped.load();
    stats.packets_sent = packets_sent.load();
    stats.packets_retransmitted = packets_retransmitted.load();
    stats.retransmissions_missed = retransmissions_missed.load();
    stats.retransmissions_dropped = retransmissions_dropped.load();
    stats.retransmissions_too_soon = retransmissions_too_soon.load();
    stats.retransmissions_over_budget = retransmissions_over_budget.load();
    stats.key_frame_requests = key_frame_requests.load();
    return stats;
}

}  // namespace webrtc
