// Alarm pictures: each alarm is announced to the cloud with the event "AlarmEvent" and its picture kept
// under a picture id until the cloud asks for it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "biz/picture/picture_upload_base.h"
#include "utils/tic.h"

// The clocks of the alarm service: the wall clock for the rate limit, the uptime in whole seconds for the
// picture ids.
struct AlarmClocks {
    std::function<Tic()> wall_clock;
    std::function<int64_t()> uptime_seconds;
    static AlarmClocks System();
};

// Posts the event named event with the parameter text params; 0 once queued.
using EventPoster = std::function<int(const std::string& event, const std::string& params)>;

struct AlarmEventData {
    std::unique_ptr<char[]> image;  // null for an alarm without picture
    uint32_t image_size = 0;
    uint64_t order = 0;             // when the alarm was accepted
};

class AlarmEventService {
public:
    static constexpr size_t kPicturesMax = 5;
    static constexpr int64_t kMinIntervalMs = 1000;

    AlarmEventService(PictureUploader upload, EventPoster post_event, AlarmClocks clocks = AlarmClocks::System());

    // Accepts an alarm of event_type with a copy of the picture (none for size 0), at most one per second,
    // keeps it and announces it. 0, or -1 for a picture of more than 1 MiB, a size without picture, an
    // alarm too soon after the last one, or an event that could not be posted.
    int AddData(const char* image, uint32_t image_size, int event_type);
    // The cloud asks for the picture kept under id: it is uploaded to url and no longer kept.
    void AddRequest(const std::string& id, const std::string& url);
    size_t PictureCount();

private:
    // Whether an alarm may be accepted now; an accepted one becomes the last.
    bool AcceptNow();
    std::string NextPictureId();
    // Under the lock: makes room for one more picture.
    void DropOldestIfFull();

    PictureUploader upload_;
    EventPoster post_event_;
    AlarmClocks clocks_;
    std::mutex mutex_;
    Tic last_event_time_{0, 0};
    std::map<std::string, AlarmEventData> picture_data_;
    int id_generator_ = 0;
    uint64_t next_order_ = 0;
};
