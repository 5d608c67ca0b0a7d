// A reusable tag body buffer with free room in front of the body for a carrier's header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class TagBuffer {
public:
    // Room kept beyond a frame for configuration records and block padding.
    static constexpr size_t kSpareBytes = 1024;

    TagBuffer(size_t headroom, size_t capacity) : headroom_(headroom), bytes_(headroom + capacity) {}

    uint8_t* Body() { return bytes_.data() + headroom_; }
    size_t Capacity() const { return bytes_.size() - headroom_; }

    // Makes room for a frame of frame_len bytes plus the spare room, growing by half again at least, so
    // that a stream of growing frames reallocates rarely. The contents are not kept.
    void Reserve(size_t frame_len) {
        size_t needed = frame_len + kSpareBytes;
        if (Capacity() >= needed) return;
        size_t grown = std::max(Capacity() * 3 / 2, needed) + headroom_;
        std::vector<uint8_t> replacement(grown);  // on failure the old buffer stays usable
        bytes_.swap(replacement);
    }

private:
    size_t headroom_;
    std::vector<uint8_t> bytes_;
};
