/*
 * Each deadline that passes doubles the RTO and counts a send; after the last send it waits
 * last_wait_ms, so kCheckPolicy gives up at 7.5 s.
 */
#include "stun/retransmit_timer.h"

namespace webrtc {

RetransmitTimer::Action RetransmitTimer::Check(int64_t now_ms) {
    if (now_ms < deadline_ms_) return Action::kWait;
    if (sends_ >= policy_.max_sends) return Action::kGiveUp;
    ++sends_;
    rto_ms_ *= 2;
    deadline_ms_ = now_ms + (sends_ == policy_.max_sends ? policy_.last_wait_ms : rto_ms_);
    return Action::kResend;
}

}  // namespace webrtc
