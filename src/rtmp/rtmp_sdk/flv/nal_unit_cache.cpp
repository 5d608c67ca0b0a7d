/*
 * Keeps one owned copy of a NAL unit: Assign copies in, Equals compares a candidate, and Grow
 * enlarges but empties the buffer, so Grow goes before Assign.
 */
#include "rtmp/rtmp_sdk/flv/nal_unit_cache.h"

#include <algorithm>
#include <cstring>

nal_unit_s::nal_unit_s(size_t total)
    : capacity_(std::max(total, kNalUnitCacheMinBytes)), data_(new uint8_t[capacity_]) {}

void nal_unit_s::Assign(const uint8_t* data, size_t len) {
    len_ = std::min(len, capacity_);
    if (len_ > 0) std::memcpy(data_.get(), data, len_);
}

void nal_unit_s::Grow(size_t total) {
    // Emptied even when the capacity already suffices, so callers always refill after Grow.
    len_ = 0;
    if (total <= capacity_) return;
    data_.reset(new uint8_t[total]);
    capacity_ = total;
}

bool nal_unit_s::Equals(const uint8_t* data, size_t len) const {
    return len == len_ && (len == 0 || std::memcmp(data, data_.get(), len) == 0);
}
