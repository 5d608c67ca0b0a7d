/*
 * Keeps one playback unit per service id behind vod_mutex_ and forwards the session's calls to it.
 * Create copies the shared factory out under the lock and builds the unit unlocked. Start, Seek,
 * CloseFile and Duration then run on the unit through WithUnit while the lock is held, so calls
 * for different ids never overlap. Remove and Clear end units.
 */
#include "biz/streaming/vod/vod_units.h"

void VodUnits::SetFactory(std::unique_ptr<VodUnitFactory> factory) {
    std::lock_guard<std::mutex> lock(vod_mutex_);
    factory_ = std::move(factory);
}

bool VodUnits::Available() const {
    std::lock_guard<std::mutex> lock(vod_mutex_);
    return factory_ != nullptr;
}

// The factory runs unlocked: a unit asks the device for its recordings, and the device may be slow to
// answer or answer on a thread that reaches the other units.
bool VodUnits::Create(int service_id, uint32_t begin_time, uint32_t end_time, uint32_t seek) {
    std::shared_ptr<VodUnitFactory> factory;
    {
        std::lock_guard<std::mutex> lock(vod_mutex_);
        // Copying the shared pointer keeps the factory alive even if SetFactory replaces it while
        // the unit is being built.
        factory = factory_;
    }
    if (factory == nullptr) return false;
    std::unique_ptr<VodUnit> unit = factory->Create(service_id, begin_time, end_time, seek);
    if (unit == nullptr) return false;
    std::lock_guard<std::mutex> lock(vod_mutex_);
    // A second Create for the same id replaces the earlier unit.
    vod_units_[service_id] = std::move(unit);
    return true;
}

void VodUnits::Remove(int service_id) {
    // Declared before the lock, so the unit is destroyed only after the lock is released; Clear
    // relies on the same order.
    std::unique_ptr<VodUnit> gone;
    std::lock_guard<std::mutex> lock(vod_mutex_);
    auto found = vod_units_.find(service_id);
    if (found == vod_units_.end()) return;
    gone = std::move(found->second);
    vod_units_.erase(found);
}

void VodUnits::Clear() {
    std::map<int, std::unique_ptr<VodUnit>> gone;
    std::lock_guard<std::mutex> lock(vod_mutex_);
    gone.swap(vod_units_);
}

template <typename Call>
VodUnits::Outcome VodUnits::WithUnit(int service_id, Call call) const {
    std::lock_guard<std::mutex> lock(vod_mutex_);
    auto found = vod_units_.find(service_id);
    if (found == vod_units_.end()) return NO_UNIT;
    return call(*found->second) ? PLAYBACK_ENDED : MORE_TO_PLAY;
}

VodUnits::Outcome VodUnits::Start(int service_id) {
    return WithUnit(service_id, [](VodUnit& unit) { return unit.Start(); });
}

VodUnits::Outcome VodUnits::Seek(int service_id, double timestamp_ms) {
    return WithUnit(service_id, [timestamp_ms](VodUnit& unit) { return unit.Seek(timestamp_ms); });
}

VodUnits::Outcome VodUnits::CloseFile(int service_id, const std::string& filename) {
    return WithUnit(service_id, [&filename](VodUnit& unit) { return unit.CloseFile(filename); });
}

double VodUnits::Duration(int service_id, double fallback) const {
    double duration = fallback;
    WithUnit(service_id, [&duration](VodUnit& unit) {
        duration = unit.Duration();
        // Returning false only satisfies WithUnit, whose outcome is ignored; duration keeps
        // fallback when the id has no unit.
        return false;
    });
    return duration;
}
