/*
 * Validates and keeps a copy of the device program's start-up configuration, and routes every call
 * from the SDK into the device program through it. GetCallback copies one function pointer out
 * under the lock; Call runs it on the caller's thread; Later checks it at once, then posts a
 * closure to the user timer queue that runs Call again there with copies of the arguments.
 * AsArgument turns those copies into what the callback takes only when the closure runs, so texts
 * and records point into the closure itself. Init must come first; after Destroy every call
 * returns -1.
 */
#include "biz/user_interface/device_dispatch.h"

#include <cstring>
#include <type_traits>

#include "common/task_closure.h"
#include "utils/logger.h"
#include "utils/raw_enum.h"
#include "utils/saturate.h"

namespace {

// Most characters each text field may hold before its terminator; a longer field refuses the whole
// configuration.
const size_t kProductKeyMax = 20;
const size_t kDeviceNameMax = 32;
const size_t kDeviceSecretMax = 64;

// Length of a fixed text field, reading no further than the field itself.
template <size_t N>
size_t FieldLength(const char (&field)[N]) {
    // strnlen stops at N, so a field with no terminator counts as N characters instead of being
    // read past its end.
    return strnlen(field, N);
}

bool ConfigAcceptable(const ov_config_s& config) {
    if (FieldLength(config.product_key) > kProductKeyMax) return false;
    if (FieldLength(config.device_name) > kDeviceNameMax) return false;
    if (FieldLength(config.device_secret) > kDeviceSecretMax) return false;
    // RawEnum gives the stored integer, so a value outside the enumerations is caught by the range
    // checks below, which rely on the enumerators' numeric order.
    const int log_level = RawEnum(config.log_level);
    const int log_dest = RawEnum(config.log_dest);
    if (log_level < OV_LOG_ERROR || log_level > OV_LOG_VERBOSE) return false;
    if (log_dest < OV_LOG_DESTINATION_FILE || log_dest > OV_LOG_DESTINATION_USER_DEFINE) return false;
    // A user-defined log destination has nowhere to write without log_cb.
    if (log_dest == OV_LOG_DESTINATION_USER_DEFINE && config.log_cb == nullptr) return false;
    // Every callback but cloud_event_cb is required, trigger_record_cb included although it is never called.
    const void* const required[] = {
        reinterpret_cast<const void*>(config.start_push_streaming_cb),
        reinterpret_cast<const void*>(config.stop_push_streaming_cb),
        reinterpret_cast<const void*>(config.start_voice_intercom_cb),
        reinterpret_cast<const void*>(config.stop_voice_intercom_cb),
        reinterpret_cast<const void*>(config.voice_intercom_receive_data_cb),
        reinterpret_cast<const void*>(config.voice_intercom_receive_metadata_cb),
        reinterpret_cast<const void*>(config.query_storage_record_cb),
        reinterpret_cast<const void*>(config.query_storage_record_by_month_cb),
        reinterpret_cast<const void*>(config.on_push_streaming_cmd_cb),
        reinterpret_cast<const void*>(config.trigger_pic_capture_cb),
        reinterpret_cast<const void*>(config.trigger_record_cb),
    };
    // One null entry refuses the configuration. Since cloud_event_cb is not in the list,
    // CloudEventAsync is the one queued call that can still return -1 after a successful Init.
    for (const void* callback : required) {
        if (callback == nullptr) return false;
    }
    return true;
}

// A stored argument as the callback takes it: records by address, texts as C strings, the rest as they are.
template <typename T>
auto AsArgument(const T& value) {
    // Runs inside the queued closure on its const copy, so the C string or record pointer stays
    // valid for as long as the callback runs.
    if constexpr (std::is_same_v<T, std::string>) {
        return value.c_str();
    } else if constexpr (std::is_class_v<T>) {
        return &value;
    } else {
        return value;
    }
}

// Any value outside the three listed types, for example 7 or -1, becomes OV_STORAGE_RECORD_ANY
// instead of reaching the device as an unknown type.
ov_storage_record_type_e RecordTypeOf(int type) {
    switch (type) {
        case OV_STORAGE_RECORD_PLAN:
        case OV_STORAGE_RECORD_ALARM:
        case OV_STORAGE_RECORD_INITIATIVE:
            return static_cast<ov_storage_record_type_e>(type);
        default:
            return OV_STORAGE_RECORD_ANY;
    }
}

}  // namespace

// The record is value-initialised, so its texts are empty and its callbacks null until Init copies
// a configuration in.
DeviceDispatch::DeviceDispatch() : config_(new ov_config_s()) {}

DeviceDispatch::~DeviceDispatch() = default;

// Init and Destroy are the only writers and never run beside each other (ov_init, ov_destroy); the lock is
// for the readers on other threads, and no log line is written while it is held.
int DeviceDispatch::Init(const ov_config_s* config) {
    if (inited_) {
        LOGW("Already init");
        return 0;
    }
    if (config == nullptr) {
        LOGE("Illegal input");
        return -1;
    }
    if (!ConfigAcceptable(*config)) return -1;
    {
        std::lock_guard<std::mutex> lock(config_mutex_);
        *config_ = *config;
        inited_ = true;
    }
    LOGI("Product key:       %s", config_->product_key);
    LOGI("Device name:       %s", config_->device_name);
    return 0;
}

int DeviceDispatch::Destroy() {
    if (!inited_) {
        LOGW("Not inited yet");
        return 0;
    }
    std::lock_guard<std::mutex> lock(config_mutex_);
    *config_ = ov_config_s();
    inited_ = false;
    return 0;
}

std::string DeviceDispatch::GetProductKey() const {
    std::lock_guard<std::mutex> lock(config_mutex_);
    return inited_ ? config_->product_key : "";
}

std::string DeviceDispatch::GetDeviceName() const {
    std::lock_guard<std::mutex> lock(config_mutex_);
    return inited_ ? config_->device_name : "";
}

std::string DeviceDispatch::GetDeviceSecret() const {
    std::lock_guard<std::mutex> lock(config_mutex_);
    return inited_ ? config_->device_secret : "";
}

template <typename Callback>
bool DeviceDispatch::GetCallback(Callback ov_config_s::*field, Callback* callback) const {
    std::lock_guard<std::mutex> lock(config_mutex_);
    *callback = inited_ ? (*config_).*field : nullptr;
    return *callback != nullptr;
}

template <typename Callback, typename... Args>
int DeviceDispatch::Call(Callback ov_config_s::*field, Args... args) const {
    Callback callback;
    // -1 covers both cases: not initialised and callback not configured.
    if (!GetCallback(field, &callback)) return -1;
    // Chosen at compile time from the callback's return type: a void callback gives 0, any other
    // gives its own result.
    if constexpr (std::is_void_v<std::invoke_result_t<Callback, Args...>>) {
        callback(args...);
        return 0;
    } else {
        return callback(args...);
    }
}

template <typename Callback, typename... Stored>
int DeviceDispatch::Later(Callback ov_config_s::*field, Stored... stored) {
    Callback callback;
    // Checked now so the caller learns at once that the callback is missing; the closure's Call
    // looks it up a second time at run time.
    if (!GetCallback(field, &callback)) return -1;
    // The lambda captures field and every stored argument by value; its result is what PostTask
    // returns.
    return PostTask(TimerService::GetUserInstance(), [this, field, stored...] { Call(field, AsArgument(stored)...); });
}

// Queued calls.

int DeviceDispatch::StartPushStreamingAsync(int service_id, ov_stream_type_e type, const ov_stream_param_s* param) {
    // A null param becomes a zeroed record. The copy lets the caller's record go away before the
    // queued call runs; the callback receives the address of the closure's copy.
    ov_stream_param_s copy{};
    if (param != nullptr) copy = *param;
    return Later(&ov_config_s::start_push_streaming_cb, service_id, type, copy);
}

int DeviceDispatch::StopPushStreamingAsync(int service_id) {
    return Later(&ov_config_s::stop_push_streaming_cb, service_id);
}

int DeviceDispatch::OnPushStreamingCmdAsync(int service_id, ov_on_push_streaming_cmd_type_e cmd, double timestamp) {
    ov_on_push_streaming_cmd_param_s param{};
    // For example, 12.9 gives 12, -3.0 gives 0 and 1e10 gives UINT32_MAX.
    param.seek.timestamp = SaturateToUint32(timestamp);
    return PushStreamingCmdLater(service_id, cmd, param);
}

int DeviceDispatch::OnPushStreamingCmdAsync(int service_id, ov_on_push_streaming_cmd_type_e cmd, int key_only,
                                            double speed) {
    ov_on_push_streaming_cmd_param_s param{};
    // Any non-zero value, for example 5, is passed as 1.
    param.set_param.key_only = key_only != 0 ? 1 : 0;
    param.set_param.speed = SaturateToUint32(speed);
    return PushStreamingCmdLater(service_id, cmd, param);
}

int DeviceDispatch::PushStreamingCmdLater(int service_id, ov_on_push_streaming_cmd_type_e cmd,
                                          const ov_on_push_streaming_cmd_param_s& param) {
    // param is copied again into Later's argument pack, and then into the closure.
    return Later(&ov_config_s::on_push_streaming_cmd_cb, service_id, cmd, param);
}

int DeviceDispatch::StartVoiceIntercomAsync(int service_id) {
    return Later(&ov_config_s::start_voice_intercom_cb, service_id);
}

int DeviceDispatch::StopVoiceIntercomAsync(int service_id) {
    return Later(&ov_config_s::stop_voice_intercom_cb, service_id);
}

int DeviceDispatch::TriggerPicCaptureAsync(const std::string& id) {
    // The text is stored as a std::string and given to the callback as a C string only when the
    // queued call runs.
    return Later(&ov_config_s::trigger_pic_capture_cb, id);
}

int DeviceDispatch::CloudEventAsync(ov_cloud_event_type_e event, const std::string& /*message*/) {
    // Returns -1, with nothing queued, when the optional cloud_event_cb was not configured.
    return Later(&ov_config_s::cloud_event_cb, event, ov_cloud_event_param_s{});
}

// Immediate calls, on the caller's thread.

int DeviceDispatch::VoiceIntercomReceiveMetadata(int service_id, const ov_audio_param_s* audio_param) {
    return Call(&ov_config_s::voice_intercom_receive_metadata_cb, service_id, audio_param);
}

void DeviceDispatch::VoiceIntercomReceiveData(const char* buffer, unsigned len) {
    // The result is discarded, so a missing callback goes unnoticed here.
    Call(&ov_config_s::voice_intercom_receive_data_cb, buffer, len);
}

int DeviceDispatch::QueryStorageRecord(uint32_t start_time, uint32_t stop_time, int num, int type,
                                       const std::string& id, ov_query_storage_record_response_cb on_complete) {
    // id's text is valid only for the length of this call.
    return Call(&ov_config_s::query_storage_record_cb, start_time, stop_time, num, RecordTypeOf(type), id.c_str(),
                on_complete);
}

int DeviceDispatch::QueryStorageRecordByMonth(const char* month, const char* id,
                                              ov_query_storage_record_by_month_response_cb on_complete) {
    return Call(&ov_config_s::query_storage_record_by_month_cb, month, id, on_complete);
}

int DeviceDispatch::StartPushStreaming(int service_id, ov_stream_type_e type, const ov_stream_param_s* param) {
    // Unlike the queued variant, param is passed through as a pointer and not copied.
    return Call(&ov_config_s::start_push_streaming_cb, service_id, type, param);
}

int DeviceDispatch::StopPushStreaming(int service_id) { return Call(&ov_config_s::stop_push_streaming_cb, service_id); }

int DeviceDispatch::StartVoiceIntercom(int service_id) {
    return Call(&ov_config_s::start_voice_intercom_cb, service_id);
}

int DeviceDispatch::StopVoiceIntercom(int service_id) { return Call(&ov_config_s::stop_voice_intercom_cb, service_id); }

int DeviceDispatch::TriggerPicCapture(const std::string& id) {
    return Call(&ov_config_s::trigger_pic_capture_cb, id.c_str());
}
