// A reusable tag body buffer with free room in front of the body for a carrier's header. Its bytes are not
// cleared: room that is never written costs no resident memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

class TagBuffer {
public:
    // Room kept beyond a frame for configuration records and block padding.
    static constexpr size_t kSpareBytes = 1024;

    TagBuffer(size_t headroom, size_t capacity)
        : headroom_(headroom), size_(headroom + capacity), bytes_(new uint8_t[size_]) {}

    uint8_t* Body() { return bytes_.get() + headroom_; }
    size_t Capacity() const { return size_ - headroom_; }

    // Makes room for a frame of frame_len bytes plus the spare room, growing by half again at least, so
    // that a stream of growing frames reallocates rarely. The contents are not kept.
    void Reserve(size_t frame_len) {
        size_t needed = frame_len + kSpareBytes;
        if (Capacity() >= needed) return;
        size_t grown = std::max(Capacity() * 3 / 2, needed) + headroom_;
        bytes_.reset(new uint8_t[grown]);
        size_ = grown;
    }

private:
    size_t headroom_;
    size_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};
