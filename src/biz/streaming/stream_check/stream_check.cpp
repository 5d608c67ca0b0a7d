/*
 * Keeps one StreamCheckUnit per service id in a mutex-guarded map on a process-wide object. Each
 * configuration call and frame is routed to its id's unit through WithUnit, which checks the
 * atomic off switch before and after taking the lock. Start and SetFrameInfo create units, while
 * the other per-id calls skip ids that have none. Whenever units leave the map, in Stop,
 * FunctionClose(true) and Reset, they are moved into a local declared before the lock, so their
 * destructors run after the lock is released.
 */
#include "biz/streaming/stream_check/stream_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include "utils/logger.h"

namespace {

// Checks, in order, the trailing slash, that the path is an existing directory, and write
// permission; each failure logs its own reason and returns -1.
int SavePathError(const std::string& path) {
    if (path.empty() || path.back() != '/') {
        LOGE("Path \"%s\" is not legal, the last character should be '/'", path.c_str());
        return -1;
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        LOGE("Path %s is not exist", path.c_str());
        return -1;
    }
    if (access(path.c_str(), W_OK) != 0) {
        LOGE("Path %s has not permission to write", path.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

StreamCheck* StreamCheck::GetInstance() {
    // Never freed: see DestroyInstance.
    static StreamCheck* const instance = new StreamCheck();
    return instance;
}

void StreamCheck::DestroyInstance() { GetInstance()->Reset(); }

void StreamCheck::Reset() {
    std::map<int, std::shared_ptr<StreamCheckUnit>> units;
    std::lock_guard<std::mutex> lock(mutex_);
    units.swap(manager_);
    // Clearing the switch means checking is on again after DestroyInstance.
    function_close_ = false;
    stream_save_flag_ = false;
    path_.clear();
    // The units go after the lock: out of the map, no check can reach them any more.
}

void StreamCheck::FunctionClose(bool flag) {
    std::map<int, std::shared_ptr<StreamCheckUnit>> units;
    std::lock_guard<std::mutex> lock(mutex_);
    function_close_ = flag;
    if (flag) {
        // The units leave manager_ under the lock, as in Reset, and are destroyed when units goes
        // out of scope after the lock_guard.
        units.swap(manager_);
        LOGI("Stream check is close");
    } else {
        LOGI("Stream check is open");
    }
}

int StreamCheck::OpenSavePath(const std::string& path) {
    if (function_close_) {
        LOGE("Stream check is close");
        return -1;
    }
    // Path validation only touches the file system, so it runs before the lock is taken.
    if (SavePathError(path) != 0) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only stored here. New units get the path in Unit, and existing ones only when SetFrameInfo
    // is next called for them.
    path_ = path;
    stream_save_flag_ = true;
    LOGI("Stream auto save is open");
    return 0;
}

void StreamCheck::CloseSavePath() {
    if (function_close_) {
        LOGE("Stream check is close");
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Units that already have a save path keep it; the flag only affects later Unit and
    // SetFrameInfo calls.
    stream_save_flag_ = false;
    LOGI("Stream auto save is close");
}

std::shared_ptr<StreamCheckUnit> StreamCheck::Unit(int service_id, bool create) {
    // The caller holds mutex_.
    const auto found = manager_.find(service_id);
    if (found != manager_.end()) return found->second;
    if (!create) return nullptr;
    auto unit = std::make_shared<StreamCheckUnit>(service_id);
    manager_[service_id] = unit;
    // A new unit inherits saving only when saving is on at the moment it is created.
    if (stream_save_flag_) unit->SetSavePath(path_);
    return unit;
}

template <typename Action>
void StreamCheck::WithUnit(int service_id, bool create, Action&& action) {
    // A lock-free early exit, so every frame costs almost nothing while checking is off.
    if (function_close_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Switched off between the look above and the lock: the units are gone and must not come back.
    if (function_close_) return;
    const std::shared_ptr<StreamCheckUnit> unit = Unit(service_id, create);
    if (unit != nullptr) action(*unit);
}

void StreamCheck::Start(int service_id) {
    WithUnit(service_id, true, [](StreamCheckUnit&) {});
}

void StreamCheck::Stop(int service_id) {
    std::shared_ptr<StreamCheckUnit> unit;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = manager_.find(service_id);
    if (found == manager_.end()) return;
    // The unit is moved out, so it is destroyed after the lock, when unit goes out of scope.
    unit = std::move(found->second);
    manager_.erase(found);
}

void StreamCheck::SetFrameInfo(int service_id, const StreamCheckUnitInfo& info) {
    WithUnit(service_id, true, [&](StreamCheckUnit& unit) {
        unit.SetFrameInfo(info);
        // Applied again on each SetFrameInfo, so a path opened after the unit was created reaches
        // it here.
        if (stream_save_flag_) unit.SetSavePath(path_);
    });
}

void StreamCheck::SetSeekTimestamp(int service_id, unsigned int timestamp_ms) {
    // create is false, so seek and play parameters for an id without a unit are dropped.
    WithUnit(service_id, false, [&](StreamCheckUnit& unit) { unit.SetSeekTimestamp(timestamp_ms); });
}

void StreamCheck::SetPlayParam(int service_id, int only_key_frame, double speed) {
    WithUnit(service_id, false, [&](StreamCheckUnit& unit) { unit.SetPlayParam(only_key_frame, speed); });
}

void StreamCheck::CheckVideo(int service_id, int format, unsigned char* buffer, unsigned int buffer_len,
                             bool key_frame, unsigned int timestamp_ms) {
    // Frames never create a unit; a frame for an unknown id is ignored.
    WithUnit(service_id, false, [&](StreamCheckUnit& unit) {
        unit.CheckVideo(format, buffer, buffer_len, key_frame, timestamp_ms);
    });
}

void StreamCheck::CheckAudio(int service_id, unsigned char* buffer, unsigned int buffer_len,
                             unsigned int timestamp_ms) {
    WithUnit(service_id, false, [&](StreamCheckUnit& unit) { unit.CheckAudio(buffer, buffer_len, timestamp_ms); });
}

size_t StreamCheck::UnitCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read under the lock, though the count can change as soon as this returns.
    return manager_.size();
}
