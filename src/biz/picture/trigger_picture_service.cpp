/*
 * Keeps the upload URL for each picture the cloud asked for, keyed by request id, until the device
 * delivers a picture with that id. AddRequest stores the URL under mutex_, then asks the device
 * with the lock released, and forgets the request if asking fails. AddData takes the URL out of
 * the map under the same mutex and queues an upload built from the picture. The map holds at most
 * kRequestsMax entries: a new id pushes out the entry with the smallest order stamp.
 */
#include "biz/picture/trigger_picture_service.h"

#include "utils/logger.h"

namespace {

constexpr const char kLogInfo[] = "Trigger picture";

}  // namespace

TriggerPictureService::TriggerPictureService(PictureUploader upload, PictureAsker ask)
    : upload_(std::move(upload)), ask_(std::move(ask)) {}

// The caller holds mutex_. A linear scan finds the smallest order, which costs little with at most
// 32 entries.
void TriggerPictureService::DropOldestIfFull() {
    if (requests_.size() < kRequestsMax) return;
    auto oldest = requests_.begin();
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        if (it->second.order < oldest->second.order) oldest = it;
    }
    ++dropped_;
    LOGW("Trigger picture, too many requests, max = %zu, drop id = %s, dropped = %llu", kRequestsMax,
         oldest->first.c_str(), static_cast<unsigned long long>(dropped_));
    requests_.erase(oldest);
}

void TriggerPictureService::AddRequest(const std::string& id, const std::string& url) {
    LOGI("Trigger picture, add request, id = %s", id.c_str());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only a new id needs room, because replacing an id keeps the size. With 32 ids held,
        // adding one of them again drops nothing, while a 33rd id drops the oldest.
        if (requests_.find(id) == requests_.end()) DropOldestIfFull();
        // Replacing an id also gives it a fresh order, so an id asked for again becomes the
        // newest.
        requests_[id] = Request{url, next_order_++};
    }
    // ask_ runs with the lock released, so a callback that calls back into this object does not
    // block on the mutex, which is not recursive.
    if (ask_(id) != 0) {
        LOGE("Trigger picture, ask device failed, id = %s", id.c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        // If the picture already came in, the id is gone and this erase does nothing.
        requests_.erase(id);
    }
}

int TriggerPictureService::AddData(const char* image, uint32_t image_size, const std::string& id) {
    if (image == nullptr || image_size == 0 || image_size > kPictureSizeMax) {
        LOGE("Trigger picture, data error, id = %s", id.c_str());
        return -1;
    }
    std::unique_ptr<PictureUploadData> data(new PictureUploadData());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = requests_.find(id);
        if (found == requests_.end()) {
            LOGE("Trigger picture, query data failed, id = %s", id.c_str());
            return -1;
        }
        // The entry is erased next, so the URL is moved out. Each request yields at most one
        // upload.
        data->url = std::move(found->second.url);
        requests_.erase(found);
    }
    data->image = CopyPicture(image, image_size);
    data->image_size = image_size;
    data->id = id;
    data->log_info = kLogInfo;
    // The request is already gone at this point, so calling AddData again with the same id returns
    // -1.
    if (upload_(std::move(data)) != 0) {
        LOGE("Trigger picture, add upload task failed, id = %s", id.c_str());
        return -1;
    }
    LOGI("Trigger picture, add upload task success, id = %s", id.c_str());
    return 0;
}

size_t TriggerPictureService::RequestCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}
