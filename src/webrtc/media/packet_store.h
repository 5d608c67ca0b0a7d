// The last packets of a send stream, as they went out the first time (after encryption), so that a
// retransmission is byte-identical. Guarded by its own lock: the media thread stores, the network
// thread reads on NACK, any thread switches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace webrtc {

constexpr uint16_t kMinStoredPackets = 300;
constexpr uint16_t kMaxStoredPackets = 2048;

uint16_t ClampStoreCapacity(uint16_t number);

class PacketStore {
public:
    explicit PacketStore(size_t max_packet_size) : max_packet_size_(max_packet_size) {}

    // On: releases any store and makes a new one of ClampStoreCapacity(number) packets. Off: releases it.
    void SetStatus(bool enable, uint16_t number);
    size_t capacity() const;
    // Keeps packet (at most max_packet_size bytes) under its sequence number, evicting the oldest.
    void Put(uint16_t sequence_number, const uint8_t* packet, size_t len);
    // Copies the stored packet into out (room for max_packet_size); 0 when it is not (or no longer) kept.
    size_t Get(uint16_t sequence_number, uint8_t* out) const;

private:
    struct Slot {
        uint16_t sequence_number = 0;
        uint16_t len = 0;
    };

    const size_t max_packet_size_;
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;     // ring of capacity slots; empty when the store is off
    std::vector<uint8_t> bytes_;  // capacity * max_packet_size_
    size_t next_ = 0;             // slot of the next Put
    size_t filled_ = 0;           // slots holding a packet
    uint16_t newest_ = 0;
};

}  // namespace webrtc
