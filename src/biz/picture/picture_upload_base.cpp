/*
 * Runs picture uploads on the network task queue behind an open-or-closed gate and reports failed
 * ones to the device monitor. AsyncUpload moves the upload into a queued task. Upload checks the
 * gate, PUTs the picture through UploadPictureObx and, on failure, builds a monitor message with
 * the times around the attempt. The gate's mutex is held while a failure report runs, so Close
 * cannot return in the middle of a report.
 */
#include "biz/picture/picture_upload_base.h"

#include <cstring>

#include "biz/user_interface/device_monitor.h"
#include "common/task_closure.h"
#include "tessera_hal.h"
#include "tessera_httpclient.h"
#include "utils/logger.h"
#include "utils/tic.h"

namespace {

constexpr int kHttpsPort = 443;  // unless the URL names its own
constexpr uint32_t kResponseTimeoutMs = 1000;
constexpr int kReplyCapacity = 1024;
constexpr const char kAcceptHeader[] = "Accept: text/xml,text/javascript,text/html,application/json\r\n";
constexpr const char kContentType[] = "image/jpeg";

constexpr MonitorCode kMonitorCodes[] = {
    {PictureUploadBase::UploadObxFailed, "1400", "Upload to obx failed"},
};

bool IsSuccessStatus(int status) { return status >= 200 && status < 300; }

}  // namespace

std::unique_ptr<char[]> CopyPicture(const char* image, uint32_t size) {
    // Size 0 yields null without reading image, which may then be null.
    if (size == 0) return nullptr;
    std::unique_ptr<char[]> copy(new char[size]);
    memcpy(copy.get(), image, size);
    return copy;
}

void UploadGate::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
}

bool UploadGate::IfOpen(const std::function<void()>& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return false;
    // report runs under the lock: a Close on another thread waits until it finishes, and after
    // Close no report starts.
    report();
    return true;
}

bool UploadGate::IsOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

int PictureUploadBase::AsyncUpload(std::unique_ptr<PictureUploadData> data) {
    // The task owns the upload data, so the picture buffer lives until the task is done with it.
    return PostTask(TimerService::GetNetworkInstance(), [data = std::move(data)] { Upload(*data); });
}

int PictureUploadBase::UploadPictureObx(const char* image, int64_t image_size, const std::string& url) {
    if (image == nullptr || image_size <= 0 || image_size > kPictureSizeMax) {
        LOGE("Illegal input");
        return -1;
    }
    http_conn_rec ctx{};
    ctx.extra_headers = kAcceptHeader;
    http_exchange_rec data{};
    char reply[kReplyCapacity];
    data.reply_buf = reply;
    data.reply_capacity = kReplyCapacity;
    data.post_buf = image;
    data.post_len = static_cast<int>(image_size);
    data.request_content_type = kContentType;
    int ret = httpclient_common(&ctx, url.c_str(), kHttpsPort, HAL_GetCACert(), HTTPCLIENT_PUT, kResponseTimeoutMs,
                                &data);
    // Only the start of a long answer is read: the rest is not wanted.
    httpclient_close(&ctx);
    // The connection is closed before either result is looked at, so every path releases it; a
    // transport error is returned as the client gave it.
    if (ret != 0) return ret;
    if (!IsSuccessStatus(ctx.status_code)) {
        LOGE("Upload refused, status = %d", ctx.status_code);
        // A 403 answer, for example, gives -403.
        return -ctx.status_code;
    }
    return 0;
}

void PictureUploadBase::Upload(const PictureUploadData& data) {
    if (!data.gate->IsOpen()) {
        LOGW("%s, upload dropped, id = %s", data.log_info.c_str(), data.id.c_str());
        return;
    }
    // The three times are taken around the attempt only for the failure report.
    const std::string base_time = GetUtcTimeString();
    const std::string start_time = GetSystemTimeString();
    int ret = UploadPictureObx(data.image.get(), data.image_size, data.url);
    const std::string stop_time = GetSystemTimeString();
    if (ret == 0) {
        LOGI("%s, upload success, id = %s", data.log_info.c_str(), data.id.c_str());
        return;
    }
    LOGE("%s, upload failed, id = %s, ret = %d", data.log_info.c_str(), data.id.c_str(), ret);
    data.gate->IfOpen([&] { monitor(UploadObxFailed, data.url, base_time, start_time, stop_time); });
}

void PictureUploadBase::monitor(MonitorNum number, const std::string& url, const std::string& base_time,
                                const std::string& start_time, const std::string& stop_time) {
    // The text is JSON-like but unquoted, with the URL inserted as it is.
    const std::string message = "{url:" + url + ",monitorbasetime:" + base_time + ",starttime:" + start_time +
                                ",stoptime:" + stop_time + "}";
    DeviceMonitor::GetInstance()->ReportError(MonitorErrorFor("Picture", kMonitorCodes, number, message));
}
