// The playback units of the running playbacks by time, one per service id, and the factory that makes
// them. Called from the event task queue (start, end) and from relay and frame threads (the rest).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "biz/streaming/vod/vod_unit.h"

class VodUnits {
public:
    // What a forwarded call found.
    enum Outcome { NO_UNIT, MORE_TO_PLAY, PLAYBACK_ENDED };

    // Replaces the factory; null means playback units are not available.
    void SetFactory(std::unique_ptr<VodUnitFactory> factory);
    bool Available() const;

    // false when the factory could not make a unit (or there is none).
    bool Create(int service_id, uint32_t begin_time, uint32_t end_time, uint32_t seek);
    void Remove(int service_id);
    void Clear();

    Outcome Start(int service_id);
    Outcome Seek(int service_id, double timestamp_ms);
    Outcome CloseFile(int service_id, const std::string& filename);
    // The unit's duration, or fallback for an id without one.
    double Duration(int service_id, double fallback) const;

private:
    // Runs call on the id's unit under vod_mutex_; NO_UNIT when it has none.
    template <typename Call>
    Outcome WithUnit(int service_id, Call call) const;

    mutable std::mutex vod_mutex_;  // guards vod_units_ and factory_
    std::map<int, std::unique_ptr<VodUnit>> vod_units_;
    std::shared_ptr<VodUnitFactory> factory_;  // shared with a Create running unlocked
};
