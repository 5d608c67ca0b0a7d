// Uploads of still pictures to the cloud's object storage: one HTTPS PUT per picture, run one at a time on
// the network task queue, failures reported to the device monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Pictures are JPEG images of at most 1 MiB.
constexpr uint32_t kPictureSizeMax = 1048576;

// A copy of size bytes of image; null for size 0.
std::unique_ptr<char[]> CopyPicture(const char* image, uint32_t size);

// Whether queued uploads may still run and report. The picture session closes it when the SDK stops, so
// that uploads left in the queue are dropped and none reports through services being taken down.
class UploadGate {
public:
    void Close();
    // Runs report while the gate is open; false (nothing run) once it is closed.
    bool IfOpen(const std::function<void()>& report);
    bool IsOpen();

private:
    std::mutex mutex_;
    bool open_ = true;
};

// One upload; owned by its queued task until the task is recycled.
struct PictureUploadData {
    uint32_t image_size = 0;
    std::unique_ptr<char[]> image;
    std::string url;
    std::string id;
    std::string log_info;  // "Alarm event" or "Trigger picture"
    std::shared_ptr<UploadGate> gate;  // never null
};

// How a picture service hands a picture over for upload: 0 once queued, -1 when it could not be (the
// picture is then discarded).
using PictureUploader = std::function<int(std::unique_ptr<PictureUploadData>)>;

class PictureUploadBase {
public:
    enum MonitorNum {
        UploadObxFailed = 0,
    };

    // Queues data on the network task queue. 0, or -1 when the queue does not run.
    static int AsyncUpload(std::unique_ptr<PictureUploadData> data);
    // One PUT of the picture to url, on the port the URL names or 443, the server checked against the
    // SDK's trust anchor. 0 when the server took it (status 2xx); -1 for no picture; the HTTP client's
    // negative code when connecting, sending or receiving failed; the negated status of any other answer.
    static int UploadPictureObx(const char* image, int64_t image_size, const std::string& url);

private:
    // On the network task queue.
    static void Upload(const PictureUploadData& data);
    static void monitor(MonitorNum number, const std::string& url, const std::string& base_time,
                        const std::string& start_time, const std::string& stop_time);
};
