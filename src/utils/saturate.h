// Whole numbers from doubles that came from outside (a relay server's seek position or play speed): the
// plain conversion is undefined for values outside the target's range.
#pragma once

#include <cstdint>

// Truncated towards zero and clamped to 0..UINT32_MAX; NaN gives 0.
inline uint32_t SaturateToUint32(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}
