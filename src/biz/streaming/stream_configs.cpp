/*
 * Stores the last configuration per service id under one mutex, and each Put drops the ids that
 * stopped running.
 */
#include "biz/streaming/stream_configs.h"

void StreamConfigs::Put(int service_id, const StreamConfig& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = configs_.begin(); it != configs_.end();) {
        // The id being put is never checked for running, since it is written right after.
        it = it->first != service_id && !running_(it->first) ? configs_.erase(it) : std::next(it);
    }
    configs_[service_id] = config;
}

std::optional<StreamConfig> StreamConfigs::Find(int service_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = configs_.find(service_id);
    if (found == configs_.end()) return std::nullopt;
    return found->second;
}
