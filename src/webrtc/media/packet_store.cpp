/*
 * Keeps a ring of fixed-size packet slots under a mutex: SetStatus rebuilds it, Put overwrites the
 * oldest slot and notes the newest sequence number, and Get finds a packet by how far its number
 * lies behind the newest.
 */
#include "media/packet_store.h"

#include <algorithm>
#include <cstring>

namespace webrtc {

uint16_t ClampStoreCapacity(uint16_t number) { return std::clamp(number, kMinStoredPackets, kMaxStoredPackets); }

void PacketStore::SetStatus(bool enable, uint16_t number) {
    std::vector<Slot> slots;
    std::vector<uint8_t> bytes;
    if (enable) {
        // Allocation happens before the lock is taken, and the swapped-out buffers are freed after
        // it is released, so Put and Get wait only for the swap.
        slots.resize(ClampStoreCapacity(number));
        bytes.resize(slots.size() * max_packet_size_);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.swap(slots);
    bytes_.swap(bytes);
    next_ = 0;
    filled_ = 0;
}

size_t PacketStore::capacity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
}

void PacketStore::Put(uint16_t sequence_number, const uint8_t* packet, size_t len) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_.empty() || len > max_packet_size_) return;
    slots_[next_] = {sequence_number, static_cast<uint16_t>(len)};
    std::memcpy(bytes_.data() + next_ * max_packet_size_, packet, len);
    next_ = (next_ + 1) % slots_.size();
    filled_ = std::min(filled_ + 1, slots_.size());
    newest_ = sequence_number;
}

size_t PacketStore::Get(uint16_t sequence_number, uint8_t* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Packets are stored in sequence order, so the age in packets locates the slot.
    size_t age = static_cast<uint16_t>(newest_ - sequence_number);
    if (age >= filled_) return 0;
    size_t index = (next_ + slots_.size() - 1 - age) % slots_.size();
    const Slot& slot = slots_[index];
    // A gap in the stored numbers shows up here as a mismatch.
    if (slot.sequence_number != sequence_number) return 0;
    std::memcpy(out, bytes_.data() + index * max_packet_size_, slot.len);
    return slot.len;
}

}  // namespace webrtc
