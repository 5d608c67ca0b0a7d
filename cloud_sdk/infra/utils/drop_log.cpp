#include "infra/utils/drop_log.h"

#include <utility>

#include "infra/utils/sdk_log.h"
#include "tessera_hal.h"

namespace tessera {
namespace {

constexpr uint64_t kIntervalMs = 1000;

}  // namespace

DropLog::DropLog(const char* module, ratelimit::Clock now_ms)
    : module_(module), limiter_(kIntervalMs, now_ms ? std::move(now_ms) : ratelimit::Clock(&HAL_UptimeMs)) {}

void DropLog::Report(int reason, std::string_view topic, const std::string& why) {
    std::optional<uint64_t> held = limiter_.Admit(reason);
    if (!held) return;
    SDK_WARN(module_, "Dropped message on %.*s: %s%s", static_cast<int>(topic.size()), topic.data(), why.c_str(),
             ratelimit::HeldBackNote(*held).c_str());
}

}  // namespace tessera
