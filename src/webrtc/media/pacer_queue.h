// The packets waiting for the pacer, in one ring of bytes bounded at construction: a frame is admitted
// whole or not at all, so an overflow drops whole frames and never parts of one. No allocation after
// construction. Not locked: the send stream guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {

enum class PacedKind : uint8_t {
    kMedia = 0,           // first sending, or a retransmission on the media stream
    kRetransmission = 1,  // an RTX packet on the retransmission stream
};

class PacerQueue {
public:
    // Bytes a packet of len bytes takes in the ring.
    static size_t RecordSize(size_t len) { return len + kRecordHeader; }

    explicit PacerQueue(size_t capacity_bytes) : ring_(capacity_bytes) {}

    // Holds room for packets whose RecordSize sum is bytes; false (nothing held) when they do not fit.
    bool Reserve(size_t bytes);
    // Appends one packet of a reserved group (len < 65536).
    void Push(const uint8_t* packet, size_t len, PacedKind kind);
    // Takes the oldest packet into out; returns its length, 0 when the queue is empty.
    size_t Pop(uint8_t* out, PacedKind* kind);
    // Forgets every queued packet; room held by Reserve stays held for the packets still to come.
    void Clear();

    bool empty() const { return used_ == 0; }
    size_t queued_bytes() const { return used_; }

private:
    static constexpr size_t kRecordHeader = 3;  // length (2 bytes), kind

    void Write(const uint8_t* data, size_t len);
    void Read(uint8_t* out, size_t len);

    std::vector<uint8_t> ring_;
    size_t head_ = 0;  // oldest byte
    size_t used_ = 0;
    size_t reserved_ = 0;
};

}  // namespace webrtc
