/*
 * Keeps paced packets as length-and-kind records in a fixed byte ring: Reserve holds room for a
 * group, each Push writes a 3-byte header then the packet, wrapping as needed, and Pop reads
 * records back oldest first.
 */
#include "media/pacer_queue.h"

#include <algorithm>
#include <cstring>

namespace webrtc {

bool PacerQueue::Reserve(size_t bytes) {
    // Room already promised counts as taken, so two groups reserved back to back never rely on the
    // same bytes.
    if (bytes > ring_.size() - used_ - reserved_) return false;
    reserved_ += bytes;
    return true;
}

void PacerQueue::Push(const uint8_t* packet, size_t len, PacedKind kind) {
    size_t record = RecordSize(len);
    // The record's share of the reservation is released first, clamped so that a Push beyond it
    // cannot underflow.
    reserved_ -= std::min(reserved_, record);
    if (record > ring_.size() - used_) return;  // only after a misuse of Reserve; the ring stays consistent
    uint8_t header[kRecordHeader] = {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len),
                                     static_cast<uint8_t>(kind)};
    Write(header, kRecordHeader);
    Write(packet, len);
}

size_t PacerQueue::Pop(uint8_t* out, PacedKind* kind) {
    if (used_ == 0) return 0;
    uint8_t header[kRecordHeader];
    Read(header, kRecordHeader);
    // The length is big-endian: a 1500-byte packet has header bytes 0x05 and 0xDC.
    size_t len = static_cast<size_t>(header[0]) << 8 | header[1];
    *kind = static_cast<PacedKind>(header[2]);
    Read(out, len);
    return len;
}

void PacerQueue::Clear() {
    head_ = 0;
    used_ = 0;
}

void PacerQueue::Write(const uint8_t* data, size_t len) {
    size_t tail = (head_ + used_) % ring_.size();
    size_t first = std::min(len, ring_.size() - tail);
    std::memcpy(ring_.data() + tail, data, first);
    // This copy takes the part that wraps to the ring's start; it is empty when the first copy
    // covered len.
    std::memcpy(ring_.data(), data + first, len - first);
    used_ += len;
}

void PacerQueue::Read(uint8_t* out, size_t len) {
    size_t first = std::min(len, ring_.size() - head_);
    std::memcpy(out, ring_.data() + head_, first);
    std::memcpy(out + first, ring_.data(), len - first);
    head_ = (head_ + len) % ring_.size();
    used_ -= len;
}

}  // namespace webrtc
