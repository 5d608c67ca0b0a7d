/*
 * Paces drop warnings per reason through a PacedLog. Report asks it to admit each line and stores
 * that line's "<topic>: <why>" in last_what_ under last_mutex_. The PacedLog later calls back
 * WriteHeld with the count it held back, and WriteHeld names that stored text.
 */
#include "infra/utils/drop_log.h"

#include <utility>

#include "infra/utils/sdk_log.h"

namespace tessera {
namespace {

constexpr ratelimit::PacedLog::Pace kPace{1000, 5};

}  // namespace

// An empty now_ms selects the PacedLog constructor that takes no clock.
DropLog::DropLog(const char* module, ratelimit::Clock now_ms)
    : module_(module),
      paced_(now_ms ? ratelimit::PacedLog(kPace, HeldWriter(), std::move(now_ms))
                    : ratelimit::PacedLog(kPace, HeldWriter())) {}

ratelimit::PacedLog::Flush DropLog::HeldWriter() {
    return [this](int reason, uint64_t held) { WriteHeld(reason, held); };
}

void DropLog::Report(int reason, std::string_view topic, const std::string& why) {
    std::optional<uint64_t> held = paced_.Admit(reason);
    if (!held) return;
    std::string what = std::string(topic) + ": " + why;
    SDK_WARN(module_, "Dropped message on %s%s", what.c_str(), ratelimit::HeldBackNote(*held).c_str());
    std::lock_guard<std::mutex> lock(last_mutex_);
    last_what_[reason] = std::move(what);
}

// The text is copied under the mutex and logged outside it; a reason with no stored line yet gets
// an empty text, inserted by operator[].
void DropLog::WriteHeld(int reason, uint64_t held) {
    std::string last;
    {
        std::lock_guard<std::mutex> lock(last_mutex_);
        last = last_what_[reason];
    }
    SDK_WARN(module_, "Not logged: %llu more dropped messages like the last on %s",
             static_cast<unsigned long long>(held), last.c_str());
}

}  // namespace tessera
