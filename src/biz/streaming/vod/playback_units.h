// The stream session's playback units, one per playback by time of recording files, by service id. Every
// operation runs under vod_mutex_; the relay's and the device's threads reach the units through here.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "biz/streaming/vod/playback_device.h"
#include "biz/streaming/vod/playback_unit.h"

class PlaybackUnits {
public:
    // device outlives the table.
    explicit PlaybackUnits(PlaybackDevice& device);

    // A unit for service_id over [begin, end] that starts at seek_pos seconds; it asks the device for the
    // recordings now. 0, or -1 after "CreateFileIndex failed" (nothing is kept).
    int Create(int service_id, long begin, long end, int seek_pos);
    void Remove(int service_id);
    void Clear();

    // Results: -1 when service_id has no unit, else the unit's (1: no recording follows).
    int Play(int service_id);
    int Seek(int service_id, double seconds);
    int Close(int service_id, const char* filename);
    // The unit's range length in seconds; false when service_id has no unit.
    bool Duration(int service_id, unsigned* seconds);

private:
    PlaybackDevice& device_;
    std::mutex vod_mutex_;
    std::map<int, std::unique_ptr<PlaybackUnit>> vod_units_;
};
