/*
 * Accepts alarm pictures, keeps at most five under generated picture ids, and hands one to the
 * uploader when the cloud asks for it. AddData rate-limits by wall clock, copies the picture,
 * stores it and then posts the alarm event. AddRequest later takes the picture out of the map and
 * queues its upload. One mutex guards the last alarm time, the id counter, the order counter and
 * the map, while posting and uploading run outside it.
 */
#include "biz/picture/alarm_event_service.h"

#include <sys/time.h>

#include <climits>
#include <cstdio>

#include "utils/logger.h"

namespace {

constexpr const char kLogInfo[] = "Alarm event";
constexpr const char kEventName[] = "AlarmEvent";

// Whole milliseconds from earlier to later: 10 s 500000 us to 11 s 200000 us gives 1000 - 300 =
// 700.
int64_t MillisecondsBetween(const Tic& earlier, const Tic& later) {
    return (later.tv_sec - earlier.tv_sec) * 1000 + (later.tv_usec - earlier.tv_usec) / 1000;
}

// {"AlarmType":<type>,"AlarmPicID":"<id>"}; the id is decimal digits.
std::string EventParams(int event_type, const std::string& id) {
    // snprintf keeps at most 95 characters plus the terminator.
    char params[96];
    snprintf(params, sizeof(params), "{\"AlarmType\":%d,\"AlarmPicID\":\"%s\"}", event_type, id.c_str());
    return params;
}

}  // namespace

AlarmClocks AlarmClocks::System() {
    AlarmClocks clocks;
    clocks.wall_clock = [] {
        struct timeval now;
        gettimeofday(&now, nullptr);
        return Tic{now.tv_sec, now.tv_usec};
    };
    clocks.uptime_seconds = [] { return tic().tv_sec; };
    return clocks;
}

AlarmEventService::AlarmEventService(PictureUploader upload, EventPoster post_event, AlarmClocks clocks)
    : upload_(std::move(upload)), post_event_(std::move(post_event)), clocks_(std::move(clocks)) {}

// Alarms may come from several device threads: the last time is kept under the lock.
bool AlarmEventService::AcceptNow() {
    const Tic now = clocks_.wall_clock();
    std::lock_guard<std::mutex> lock(mutex_);
    const Tic last = last_event_time_;
    // An all-zero last time means no alarm was accepted yet, so the first alarm is never limited.
    const bool first = last.tv_sec == 0 && last.tv_usec == 0;
    // A wall clock that went back is only logged: the alarm is still accepted and becomes the new
    // last time.
    if (!first && now.tv_sec < last.tv_sec) {
        LOGW("Time error occur, current = %ld, last = %ld", static_cast<long>(now.tv_sec),
             static_cast<long>(last.tv_sec));
    } else if (!first && MillisecondsBetween(last, now) < kMinIntervalMs) {
        LOGE("should not post alarm event too frequently, min interval %d , last time = %ld, curr time = %ld",
             static_cast<int>(kMinIntervalMs), static_cast<long>(last.tv_sec), static_cast<long>(now.tv_sec));
        // With the last alarm at 10.500 s and this one at 11.200 s, the gap is 700 ms, under 1000,
        // so the alarm is refused and the last time stays 10.500 s.
        return false;
    }
    last_event_time_ = now;
    return true;
}

// The counter's decimal text followed by the uptime in seconds: the counter grows and the uptime never
// shrinks, so ids do not repeat.
std::string AlarmEventService::NextPictureId() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int counter = id_generator_;
    // Wraps to 0 after INT_MAX instead of overflowing; counter 7 at uptime 345 s gives the id
    // "7345".
    id_generator_ = id_generator_ == INT_MAX ? 0 : id_generator_ + 1;
    char id[48];
    snprintf(id, sizeof(id), "%d%ld", counter, static_cast<long>(clocks_.uptime_seconds()));
    return id;
}

// The oldest alarm gives way: picture ids sort by text, not by age ("10..." before "9...").
void AlarmEventService::DropOldestIfFull() {
    // At five kept pictures the one with the lowest order is erased, so the map holds at most
    // five.
    if (picture_data_.size() < kPicturesMax) return;
    LOGW("too many in map, max = %d  ", static_cast<int>(kPicturesMax));
    auto oldest = picture_data_.begin();
    for (auto it = picture_data_.begin(); it != picture_data_.end(); ++it) {
        if (it->second.order < oldest->second.order) oldest = it;
    }
    picture_data_.erase(oldest);
}

int AlarmEventService::AddData(const char* image, uint32_t image_size, int event_type) {
    if (image_size > kPictureSizeMax || (image_size > 0 && image == nullptr)) {
        LOGE("Invalid params, image_size %d", static_cast<int>(image_size));
        return -1;
    }
    // The rate limit comes before the copy, so a refused alarm costs no allocation; an accepted
    // one counts as the last alarm even if posting it fails below.
    if (!AcceptNow()) return -1;
    AlarmEventData data;
    data.image = CopyPicture(image, image_size);
    data.image_size = image_size;
    // The id is drawn before the map lock is taken, because NextPictureId locks the same mutex and
    // std::mutex is not recursive.
    const std::string id = NextPictureId();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Room is made and the order stamped in the same locked step as the insert, so concurrent
        // AddData calls cannot push the map past five.
        DropOldestIfFull();
        data.order = next_order_++;
        picture_data_[id] = std::move(data);
    }
    // Posted outside the lock, so a slow poster does not hold up other alarms or requests.
    if (post_event_(kEventName, EventParams(event_type, id)) != 0) {
        // Nobody could ever ask for a picture whose alarm the cloud never heard of.
        LOGE("Alarm event, post event failed, id = %s", id.c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        picture_data_.erase(id);
        return -1;
    }
    LOGI("Alarm Event, add data success, id = %s, event type = %d, image size = %u", id.c_str(), event_type,
         image_size);
    return 0;
}

void AlarmEventService::AddRequest(const std::string& id, const std::string& url) {
    AlarmEventData data;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = picture_data_.find(id);
        if (found == picture_data_.end()) {
            LOGE("Alarm event, data query failed, id = %s", id.c_str());
            return;
        }
        // Moved out and erased under the lock, so a second request for the same id finds nothing
        // and logs the query failure.
        data = std::move(found->second);
        picture_data_.erase(found);
    }
    // An alarm accepted with size 0 has no image; its entry is gone after this request all the
    // same.
    if (data.image == nullptr) {
        LOGI("Alarm event, no image data, do nothing, id = %s", id.c_str());
        return;
    }
    std::unique_ptr<PictureUploadData> upload(new PictureUploadData());
    upload->image = std::move(data.image);
    upload->image_size = data.image_size;
    upload->url = url;
    upload->id = id;
    upload->log_info = kLogInfo;
    // When the uploader refuses, the picture is released with upload and cannot be asked for
    // again.
    if (upload_(std::move(upload)) != 0) {
        LOGE("Alarm event, add upload task failed, id = %s", id.c_str());
        return;
    }
    LOGI("Alarm event, add upload task success, id = %s", id.c_str());
}

size_t AlarmEventService::PictureCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return picture_data_.size();
}
