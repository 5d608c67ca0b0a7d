/*
 * Rations retransmissions with a record of the last resend per sequence-number slot and a byte
 * budget refilled from elapsed time.
 */
#include "media/retransmit_limiter.h"

#include <algorithm>

namespace webrtc {

RetransmitLimiter::Verdict RetransmitLimiter::Check(uint16_t sequence_number, size_t bytes, int64_t now_ms) {
    Resent& last = resent_[sequence_number % resent_.size()];
    // A slot last used by another number with the same remainder does not block this one; kSend
    // overwrites it.
    if (last.at_ms >= 0 && last.sequence_number == sequence_number && now_ms - last.at_ms < rtt_ms_) {
        return Verdict::kTooSoon;
    }
    Refill(now_ms);
    if (budget_bytes_ < static_cast<int64_t>(bytes)) return Verdict::kOverBudget;
    budget_bytes_ -= static_cast<int64_t>(bytes);
    last = Resent{sequence_number, now_ms};
    return Verdict::kSend;
}

void RetransmitLimiter::SetRtt(int64_t rtt_ms) { rtt_ms_ = std::clamp(rtt_ms, kMinRttMs, kMaxRttMs); }

void RetransmitLimiter::SetMediaRate(int64_t bytes_per_s) { media_bytes_per_s_ = std::max<int64_t>(bytes_per_s, 0); }

int64_t RetransmitLimiter::BudgetBytesPerS() const { return std::max(kMinBytesPerS, media_bytes_per_s_ / 2); }

void RetransmitLimiter::Refill(int64_t now_ms) {
    if (refilled_ms_ >= 0) {
        int64_t rate = BudgetBytesPerS();
        // Example: at 32768 bytes/s, 250 ms adds 8192 bytes, and the budget is capped at one
        // kBurstMs worth, 32768 bytes.
        budget_bytes_ = std::min(budget_bytes_ + (now_ms - refilled_ms_) * rate / 1000, rate * kBurstMs / 1000);
    }
    // The first call only starts the clock; the budget begins full.
    refilled_ms_ = now_ms;
}

}  // namespace webrtc
