/*
 * Keeps the playback units by service id under vod_mutex_. Every call holds that lock for its
 * whole run, so a unit's device calls also happen under it.
 */
#include "biz/streaming/vod/playback_units.h"

#include "utils/logger.h"

PlaybackUnits::PlaybackUnits(PlaybackDevice& device) : device_(device) {}

int PlaybackUnits::Create(int service_id, long begin, long end, int seek_pos) {
    auto unit = std::make_unique<PlaybackUnit>(service_id, device_);
    // On failure the unit is destroyed here, which removes it from the shared index.
    if (unit->CreateFileIndex(begin, end, Vod_TYPE_TIME) != 0) {
        LOGE("CreateFileIndex failed");
        return -1;
    }
    unit->SetPos(seek_pos);
    std::lock_guard<std::mutex> lock(vod_mutex_);
    // An existing unit for the same id is replaced and destroyed.
    vod_units_[service_id] = std::move(unit);
    return 0;
}

void PlaybackUnits::Remove(int service_id) {
    std::lock_guard<std::mutex> lock(vod_mutex_);
    vod_units_.erase(service_id);
}

void PlaybackUnits::Clear() {
    std::lock_guard<std::mutex> lock(vod_mutex_);
    vod_units_.clear();
}

int PlaybackUnits::Play(int service_id) {
    std::lock_guard<std::mutex> lock(vod_mutex_);
    auto found = vod_units_.find(service_id);
    if (found == vod_units_.end()) return -1;
    // Play seeks to the position saved at creation.
    return found->second->SeekFile(found->second->GetPos());
}

int PlaybackUnits::Seek(int service_id, double seconds) {
    std::lock_guard<std::mutex> lock(vod_mutex_);
    auto found = vod_units_.find(service_id);
    // Returns -1 for an unknown id, otherwise SeekFile's 0 or 1.
    return found == vod_units_.end() ? -1 : found->second->SeekFile(seconds);
}

int PlaybackUnits::Close(int service_id, const char* filename) {
    std::lock_guard<std::mutex> lock(vod_mutex_);
    auto found = vod_units_.find(service_id);
    return found == vod_units_.end() ? -1 : found->second->CloseFile(filename);
}

bool PlaybackUnits::Duration(int service_id, unsigned* seconds) {
    std::lock_guard<std::mutex> lock(vod_mutex_);
    auto found = vod_units_.find(service_id);
    // seconds is left untouched when the id is unknown.
    if (found == vod_units_.end()) return false;
    *seconds = found->second->GetDuration();
    return true;
}
