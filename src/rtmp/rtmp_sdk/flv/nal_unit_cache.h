// Cached copy of one NAL unit (a parameter set or a private SEI) to detect changes and to resend it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t kNalUnitCacheMinBytes = 1024;

class nal_unit_s {
public:
    // Capacity is at least kNalUnitCacheMinBytes.
    explicit nal_unit_s(size_t total = kNalUnitCacheMinBytes);

    // Copies at most the capacity.
    void Assign(const uint8_t* data, size_t len);
    // Makes room for total bytes; the contents are discarded.
    void Grow(size_t total);
    void Clear() { len_ = 0; }
    bool Equals(const uint8_t* data, size_t len) const;

    const uint8_t* Data() const { return data_.get(); }
    size_t Len() const { return len_; }
    bool Empty() const { return len_ == 0; }

private:
    size_t capacity_;
    std::unique_ptr<uint8_t[]> data_;  // not cleared: capacity never written costs no resident memory
    size_t len_ = 0;
};
