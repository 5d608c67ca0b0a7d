// Pictures the cloud asks the device to take: the upload URL waits under the request id until the device
// answers with a picture of that id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "biz/picture/picture_upload_base.h"

// Asks the device program for a picture with the given id; 0 once asked.
using PictureAsker = std::function<int(const std::string& id)>;

class TriggerPictureService {
public:
    // Requests the device leaves unanswered are kept up to this count; the oldest gives way.
    static constexpr size_t kRequestsMax = 32;

    TriggerPictureService(PictureUploader upload, PictureAsker ask);

    // Keeps url under id (replacing an earlier one) and asks the device for the picture.
    void AddRequest(const std::string& id, const std::string& url);
    // Queues the upload of a copy of the picture to the URL kept under id. 0, or -1 for a picture of no or
    // more than 1 MiB, an id nobody asked for, or an upload that could not be queued.
    int AddData(const char* image, uint32_t image_size, const std::string& id);
    size_t RequestCount();

private:
    struct Request {
        std::string url;
        uint64_t order;  // when it was asked for
    };

    // Under the lock: makes room for one more request.
    void DropOldestIfFull();

    PictureUploader upload_;
    PictureAsker ask_;
    std::mutex mutex_;
    std::map<std::string, Request> requests_;
    uint64_t next_order_ = 0;
    uint64_t dropped_ = 0;
};
