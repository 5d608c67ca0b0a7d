/*
 * Runs the cloud's key-frame requests on pool workers and lets Close wait until they finish.
 * gop_mutex_ guards open_ and gop_jobs_. Request counts a job before posting it, and run uncounts
 * it after its loop; each uncount notifies gop_cond_. Close clears open_, which also wakes loops
 * sleeping in waitWhileOpen, then waits for the count to reach zero. No request is taken until
 * Open has run.
 */
#include "biz/streaming/group_of_pictures.h"

#include <algorithm>
#include <chrono>

#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_service.h"
#include "common/task_closure.h"
#include "utils/logger.h"

GroupOfPictures::GroupOfPictures(StreamManager& registry) : registry_(registry) {}

// Close waits for gop_jobs_ to reach zero, so no worker still uses this object after it is
// destroyed.
GroupOfPictures::~GroupOfPictures() { Close(); }

void GroupOfPictures::Open() {
    std::lock_guard<std::mutex> lock(gop_mutex_);
    open_ = true;
}

void GroupOfPictures::Close() {
    std::unique_lock<std::mutex> lock(gop_mutex_);
    open_ = false;
    gop_cond_.notify_all();
    // The same condition variable wakes the sleeping loops through the notify above and signals
    // Close when each job ends.
    gop_cond_.wait(lock, [this] { return gop_jobs_ == 0; });
}

int GroupOfPictures::Request(const std::string& topic, const std::string& value) {
    LOGD("key:%s, value:%s", topic.c_str(), value.c_str());
    GroupOfPictureRequest request;
    if (ParseGroupOfPicture(value, &request) != PayloadStatus::kOk) {
        MessageService::GetInstance()->DropOrvia(topic, DropReason::kBadPayload, "parse value error:" + value);
        return -1;
    }
    ThreadPool* pool = ThreadPool::GetInstance();
    // A pool with no idle thread refuses the request rather than queuing it.
    if (pool->GetThreadRemain() == 0) {
        LOGE("No idle thread for the group of pictures");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(gop_mutex_);
        if (!open_) return -1;
        ++gop_jobs_;  // counted before it is queued, so Close waits for it
    }
    // If posting fails, the count is undone and waiters are woken. Without this, Close would wait
    // forever for a job that never runs.
    if (PostJob(pool, [this, request] { run(request); })) return 0;
    std::lock_guard<std::mutex> lock(gop_mutex_);
    --gop_jobs_;
    gop_cond_.notify_all();
    return -1;
}

void GroupOfPictures::run(const GroupOfPictureRequest& request) {
    requestKeyFrames(request.action, request.stream_type, request.duration, request.gop);
    std::lock_guard<std::mutex> lock(gop_mutex_);
    --gop_jobs_;
    gop_cond_.notify_all();
}

void GroupOfPictures::requestKeyFrames(int action, int stream_type, int duration, double gop) {
    // A gop of 0.5 gives 500 ms. A gop of 0.0004 truncates to 0 ms and is rejected below.
    const int gop_ms = static_cast<int>(gop * 1000);
    // A period under a millisecond would never advance the elapsed time.
    if ((action != 0 && action != 1) || (stream_type != 0 && stream_type != 1) || duration < 1 || duration > 1000 ||
        !(gop > 0 && gop <= 1000) || gop_ms < 1) {
        LOGE("data error: action = %d, stream_type = %d, duration = %d, gop = %lf", action, stream_type, duration, gop);
        return;
    }
    LOGD("parse value success: action = %d, stream_type = %d, duration = %d, gop = %lf", action, stream_type,
         duration, gop);
    if (action == 0) {
        LOGD("Stop StreamGroupOfPicture");
        return;
    }
    const int duration_ms = duration * 1000;
    const StreamManagerProperty live(STREAM_SERVICE_LIVE, stream_type, nullptr, false);
    // With duration 3 and gop 2, the first pass asks for a key frame and sleeps 2000 ms. The
    // second asks again and sleeps min(2000, 1000) = 1000 ms, which brings elapsed to 3000 and
    // ends the loop after two requests.
    for (int elapsed = 0; elapsed < duration_ms;) {
        int service_id = 0;
        // The id is looked up on every period, so the loop stops as soon as no live stream of this
        // type is found.
        if (registry_.Query(live, STREAM_SERVICE_CONDITION_STREAM_TYPE, service_id) != 0) return;
        DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_LIVE_REQUEST_I_FRAME, 0.0);
        const int step = std::min(gop_ms, duration_ms - elapsed);
        if (!waitWhileOpen(step)) return;
        elapsed += step;
    }
}

bool GroupOfPictures::waitWhileOpen(int ms) {
    std::unique_lock<std::mutex> lock(gop_mutex_);
    // wait_for with a predicate returns true when open_ turned false, and the negation turns that
    // into false.
    return !gop_cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !open_; });
}
