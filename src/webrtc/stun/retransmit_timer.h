// When a STUN request over UDP is sent again and when it is given up (RFC 5389 7.2.1), driven by the
// caller's clock.
#pragma once

#include <cstdint>

namespace webrtc {

struct RetransmitPolicy {
    int64_t initial_rto_ms;  // doubled after each send
    int max_sends;           // Rc
    int64_t last_wait_ms;    // after the last send: Rm * RTO
};

// RFC 5389 defaults: RTO 500 ms, Rc = 7, Rm = 16; a request is given up after 39.5 s.
constexpr RetransmitPolicy kStunServerPolicy{500, 7, 16 * 500};
// Connectivity and consent checks: the same RTO, given up after 7.5 s so that a dead pair is known
// quickly (RFC 8445 14.3 leaves this to the agent).
constexpr RetransmitPolicy kCheckPolicy{500, 4, 4000};

class RetransmitTimer {
public:
    enum class Action { kWait, kResend, kGiveUp };

    RetransmitTimer(const RetransmitPolicy& policy, int64_t now_ms)
        : policy_(policy), rto_ms_(policy.initial_rto_ms), deadline_ms_(now_ms + policy.initial_rto_ms) {}

    // What to do at now_ms; kResend counts as the next send.
    Action Check(int64_t now_ms);

private:
    RetransmitPolicy policy_;
    int64_t rto_ms_;
    int64_t deadline_ms_;
    int sends_ = 1;
};

}  // namespace webrtc
