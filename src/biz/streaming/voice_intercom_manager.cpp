/*
 * Opens an intercom session for each accepted cloud request and routes the device program's start,
 * audio and stop calls to it by service id. Init registers startServiceHandler with this manager
 * as its argument. A request that passes RequestRefusal becomes a VoiceSession in session_map_
 * under a new id, and only then is the device told to start it. StartService, SendAudio and
 * StopService find the session under mutex_, and a failed start or a stop removes it. Sessions
 * leave the map under the lock and are destroyed outside it.
 */
#include "biz/streaming/voice_intercom_manager.h"

#include <future>
#include <optional>

#include "biz/streaming/relay_stream/relay_service.h"
#include "biz/streaming/voice_stream/voice_intercom_request.h"
#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_service.h"
#include "common/requestParse.h"
#include "common/task_closure.h"
#include "utils/logger.h"

// Starts at 0 and is pre-incremented, so the first id is 1.
std::atomic<int> VoiceIntercomManagerV2::service_id_{0};

namespace {

constexpr char kServiceName[] = "StartVoiceIntercom";

// Returns once the user task queue has run what was queued on it so far (at once when it is not running).
void WaitForUserQueue() {
    std::promise<void> done;
    std::future<void> ran = done.get_future();
    // done lives on this stack frame, so the wait must happen once the task is queued; a non-zero
    // result from PostTask skips it.
    if (PostTask(TimerService::GetUserInstance(), [&done] { done.set_value(); }) == 0) ran.wait();
}

// Why the request is refused; nullopt when a session can open on url. The reader logs its own error line.
std::optional<Refusal> RequestRefusal(const std::string& value, VoiceIntercomRequest* request, UrlParse* url) {
    // The first failing check decides the refusal; request and url are filled as the checks pass.
    if (!ParseVoiceIntercomRequest(value, request)) return Refusal{DropReason::kBadPayload, ""};
    // Refused here already, so the device is never asked to start a session that cannot run.
    if (!RelayService::CipherAcceptable(request->iv, request->key)) {
        return Refusal{DropReason::kBadCipher, "Key or iv is not 16 bytes, refuse"};
    }
    DeviceDispatch* dispatch = DeviceDispatch::GetInstance();
    if (url->Parse(request->url, dispatch->GetProductKey(), dispatch->GetDeviceName(), dispatch->GetDeviceSecret()) !=
        0) {
        return Refusal{DropReason::kBadUrl, "parse url error"};
    }
    return std::nullopt;
}

}  // namespace

VoiceIntercomManagerV2::~VoiceIntercomManagerV2() { Destroy(); }

int VoiceIntercomManagerV2::Init() {
    if (init_) {
        LOGW("Already init");
        return 0;
    }
    MessageService::GetInstance()->RegisterServiceHandler(kServiceName, startServiceHandler, this);
    init_ = true;
    LOGI("Init success");
    return 0;
}

void VoiceIntercomManagerV2::Destroy() {
    std::map<int, std::unique_ptr<VoiceSession>> sessions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions.swap(session_map_);
    }
    // Checked before clearing: with no sessions, no stop call was queued and there is nothing to
    // wait for.
    const bool stopped_any = !sessions.empty();
    sessions.clear();  // each session stops its workers as it goes
    // Each ended session queued the device's stop call: it runs before ov_destroy clears the callbacks.
    if (stopped_any) WaitForUserQueue();
    // Lets a later Init register the handler again.
    init_ = false;
    LOGI("Destroy success");
}

int VoiceIntercomManagerV2::startServiceHandler(const std::string& key, const std::string& value,
                                                const std::string& id, void* arg) {
    LOGD("Url:%s", value.c_str());
    if (arg == nullptr) {
        LOGE("Should not arrive here");
        return -1;
    }
    VoiceIntercomRequest request;
    UrlParse url;
    // The refusal goes back on the cloud call's key and id, and no session or service id is made.
    if (const std::optional<Refusal> refused = RequestRefusal(value, &request, &url)) {
        MessageService::GetInstance()->DropService(key, id, refused->reason, refused->error);
        return -1;
    }
    return static_cast<VoiceIntercomManagerV2*>(arg)->openSession(request, url);
}

int VoiceIntercomManagerV2::openSession(const VoiceIntercomRequest& request, const UrlParse& url) {
    LOGI("Parse url success");
    DeviceDispatch* dispatch = DeviceDispatch::GetInstance();
    // Taken before the session exists and never handed out again, even if the device does not
    // start it.
    const int service_id = getNewServiceId();
    auto session = std::make_unique<VoiceSession>(url.CalculateRtmpLiveUrl(), request.iv, request.key);
    // Set once, before any worker can call them.
    session->RegisterDisconnectHandler([](int id) { DeviceDispatch::GetInstance()->StopVoiceIntercomAsync(id); });
    session->RegisterReceiveDataHandler([](const unsigned char* data, unsigned len) {
        DeviceDispatch::GetInstance()->VoiceIntercomReceiveData(reinterpret_cast<const char*>(data), len);
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored before the device is told to start, so its StartService call can find the id.
        session_map_[service_id] = std::move(session);
    }
    LOGI("StartServiceHandler:%d", service_id);
    dispatch->StartVoiceIntercomAsync(service_id);
    return 0;
}

int VoiceIntercomManagerV2::getNewServiceId() { return ++service_id_; }

int VoiceIntercomManagerV2::StartService(int service_id, const ov_audio_param_s* audio_param) {
    LOGD("Start service: %d", service_id);
    if (audio_param == nullptr) {
        LOGE("Illegal input");
        return -1;
    }
    std::unique_ptr<VoiceSession> failed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = session_map_.find(service_id);
        if (found == session_map_.end()) {
            LOGE("Service id is not exist");
            return -1;
        }
        // The session starts while mutex_ is held, so SendAudio for any id waits until this
        // returns.
        const int result = found->second->StartService(service_id, audio_param);
        if (result == 0) {
            LOGI("Start service success");
            return 0;
        }
        LOGE("Open failed, ret = %d", result);
        failed = std::move(found->second);
        // Out of the map, so later SendAudio or StopService calls with this id get -1.
        session_map_.erase(found);
    }
    return -1;  // failed is destroyed outside the lock
}

int VoiceIntercomManagerV2::SendAudio(int service_id, const char* buffer, int buffer_len, uint32_t timestamp_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = session_map_.find(service_id);
    if (found == session_map_.end()) {
        LOGE("Service id is not exist");
        return -1;
    }
    return found->second->AddData(buffer, buffer_len, timestamp_ms);
}

int VoiceIntercomManagerV2::StopService(int service_id) {
    std::unique_ptr<VoiceSession> session = takeSession(service_id);
    if (!session) {
        LOGE("Service id is not exist");
        return -1;
    }
    // The session has already left the map, so new audio for this id is refused while the stop
    // waits.
    session->StopService();
    session.reset();
    LOGI("Stop service success");
    return 0;
}

std::unique_ptr<VoiceSession> VoiceIntercomManagerV2::takeSession(int service_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = session_map_.find(service_id);
    if (found == session_map_.end()) return nullptr;
    std::unique_ptr<VoiceSession> session = std::move(found->second);
    session_map_.erase(found);
    return session;
}
