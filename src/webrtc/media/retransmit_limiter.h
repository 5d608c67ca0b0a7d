// Which of a viewer's retransmission requests a send stream serves: a packet at most once per round
// trip (a NACK repeated sooner asks for a copy already on its way), and no more bytes than half the
// media rate, so that repairs on a capped link cannot crowd out the pictures they repair. Pure: the
// caller passes the time. Network thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace webrtc {

class RetransmitLimiter {
public:
    static constexpr int64_t kDefaultRttMs = 100;  // until a receiver report measures it
    static constexpr int64_t kMinRttMs = 10;
    static constexpr int64_t kMaxRttMs = 2000;
    static constexpr int64_t kMinBytesPerS = 32 * 1024;  // before the media rate is known
    static constexpr int64_t kBurstMs = 1000;            // budget saved while nothing is lost

    enum class Verdict { kSend, kTooSoon, kOverBudget };

    // kSend spends bytes of the budget and notes the packet as sent at now_ms.
    Verdict Check(uint16_t sequence_number, size_t bytes, int64_t now_ms);
    void SetRtt(int64_t rtt_ms);
    // The media stream's own rate; the budget is half of it.
    void SetMediaRate(int64_t bytes_per_s);

    int64_t rtt_ms() const { return rtt_ms_; }

private:
    struct Resent {
        uint16_t sequence_number = 0;
        int64_t at_ms = -1;
    };

    int64_t BudgetBytesPerS() const;
    void Refill(int64_t now_ms);

    std::array<Resent, 2048> resent_{};  // by sequence number modulo the largest store
    int64_t rtt_ms_ = kDefaultRttMs;
    int64_t media_bytes_per_s_ = 0;
    int64_t budget_bytes_ = kMinBytesPerS * kBurstMs / 1000;
    int64_t refilled_ms_ = -1;
};

}  // namespace webrtc
