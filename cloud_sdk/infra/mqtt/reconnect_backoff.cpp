/*
 * Doubles the interval before it is used, capped at kMaxIntervalMs, then adds
 * random_below(interval): after 1000 ms comes a wait of 2000 plus random_below(2000).
 */
#include "infra/mqtt/reconnect_backoff.h"

#include <algorithm>

namespace tessera::mqtt {

uint32_t ReconnectBackoff::NextWaitAfterFailure(const std::function<uint32_t(uint32_t)>& random_below) {
    interval_ms_ = std::min(interval_ms_ * 2, kMaxIntervalMs);
    return interval_ms_ + random_below(interval_ms_);
}

}  // namespace tessera::mqtt
