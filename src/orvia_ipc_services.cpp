#include "orvia_ipc_services.h"

#include <cstring>
#include <memory>

#include "biz/picture/picture_session.h"
#include "biz/streaming/p2p/rtcMdl.h"
#include "biz/streaming/stream_check/stream_check.h"
#include "biz/streaming/stream_session.h"
#include "biz/streaming/vod/dispatch_playback_device.h"
#include "biz/streaming/vod/playback_unit_factory.h"
#include "biz/streaming/voice_intercom_manager.h"
#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/device_monitor.h"
#include "biz/user_interface/message_service.h"
#include "common/thread_pool.h"
#include "common/timer_service.h"
#include "utils/logger.h"
#include "utils/raw_enum.h"

namespace {

const uint32_t kCommonPoolWorkers = 10;
const unsigned kVodSupportMin = 1;
const unsigned kVodSupportMax = 8;

int Failed(const char* message) {
    LOGE("%s", message);
    return -1;
}

int StartDeviceDispatch(const ov_config_s* config) {
    if (DeviceDispatch::GetInstance()->Init(config) != 0) return Failed("start config service failed");
    // The P2P stack logs at the device program's level; a refused configuration's level is not applied.
    CRTCMdl::Instance()->SetLogLevel(config->log_level);
    return 0;
}

int StartCommonPool(const ov_config_s*) {
    return ThreadPool::GetInstance()->Start(kCommonPoolWorkers) == 0 ? 0 : Failed("Start thread pool failed");
}

int StartTimerService(TimerService* service) {
    return service->Start() == 0 ? 0 : Failed("Start timer service failed");
}
int StartEventQueue(const ov_config_s*) { return StartTimerService(TimerService::GetEventInstance()); }
int StartNetworkQueue(const ov_config_s*) { return StartTimerService(TimerService::GetNetworkInstance()); }
int StartUserQueue(const ov_config_s*) { return StartTimerService(TimerService::GetUserInstance()); }

int ApplyPlaybackSettings(const ov_config_s* config) {
    PlaybackSettings settings;
    if (PlaybackSettingsOf(*config, &settings) != 0) return -1;
    StreamSession::GetInstance()->SetVodSupport(settings.vod_support);
    StreamSession::GetInstance()->SetVodMode(settings.vod_mode);
    return 0;
}

int ApplyStreamCheck(const ov_config_s* config) {
    StreamCheck::GetInstance()->FunctionClose(config->stream_auto_check == 0);
    return 0;
}

// With the check switched off this fails too: saving is part of the check.
int OpenSaveDirectory(const ov_config_s* config) {
    if (config->stream_auto_save == 0) return 0;
    // The field need not hold a terminator.
    const std::string path(config->stream_auto_save_path,
                           strnlen(config->stream_auto_save_path, sizeof(config->stream_auto_save_path)));
    if (StreamCheck::GetInstance()->OpenSavePath(path) == 0) return 0;
    LOGE("Stream auto save path is not correct, path = %s", path.c_str());
    return -1;
}

int CreateDeviceMonitor(const ov_config_s*) {
    DeviceMonitor::GetInstance();
    return 0;
}

int StartPictureSession(const ov_config_s*) {
    return PictureSession::GetInstance()->Init() == 0 ? 0 : Failed("start picture session failed");
}

int StartIntercomManager(const ov_config_s*) {
    return VoiceIntercomManagerV2::GetInstance()->Init() == 0 ? 0 : Failed("start voice intercom manager failed");
}

int StartStreamSession(const ov_config_s*) {
    StreamSession* session = StreamSession::GetInstance();
    session->SetVodUnitFactory(std::make_unique<PlaybackUnitFactory>(DispatchPlaybackDevice::Get()));
    return session->Init() == 0 ? 0 : Failed("start stream session failed");
}

int StartP2pModule(const ov_config_s*) {
    DeviceDispatch* dispatch = DeviceDispatch::GetInstance();
    std::string uuid = DeviceIdentifier(dispatch->GetProductKey(), dispatch->GetDeviceName());
    StreamSession* session = StreamSession::GetInstance();
    if (CRTCMdl::Instance()->StartService(&uuid[0], 1, session) != 0) return Failed("Start crtcmdl failed");
    session->SetP2pLink(CRTCMdl::Shared());
    return 0;
}

// ov_init's order.
int (*const kStartSteps[])(const ov_config_s*) = {
    StartDeviceDispatch,
    StartCommonPool,
    StartEventQueue,
    StartNetworkQueue,
    StartUserQueue,
    CreateDeviceMonitor,
    StartPictureSession,
    StartIntercomManager,
    StartStreamSession,
    ApplyPlaybackSettings,
    StartP2pModule,
    ApplyStreamCheck,
    OpenSaveDirectory,
};

void ClearDeviceDispatch() {
    if (DeviceDispatch::HasInstance()) DeviceDispatch::GetInstance()->Destroy();
}

void StopStreamSession() {
    if (StreamSession::HasInstance()) StreamSession::GetInstance()->Destroy();
}

// Its sessions' workers end here, before the pool that runs them.
void StopIntercomManager() {
    if (VoiceIntercomManagerV2::HasInstance()) VoiceIntercomManagerV2::GetInstance()->Destroy();
}

// No frame reaches the module once it stops; its viewers go with the facade.
void StopP2pService() {
    if (StreamSession::HasInstance()) StreamSession::GetInstance()->SetP2pLink(nullptr);
    if (CRTCMdl::HasInstance()) CRTCMdl::Instance()->StopService();
}

// ov_destroy's order: the streaming services end their pool jobs before the queues and the pool, which wait
// for their work, are destroyed. The P2P module is released before the message service its handler is
// registered with.
// Upstream messages still queued when the message service goes are discarded, not sent; so are picture
// uploads, which are stopped before the services they report through.
void (*const kStopSteps[])() = {
    StreamCheck::DestroyInstance,
    StopStreamSession,
    StopP2pService,
    StopIntercomManager,
    PictureSession::StopUploads,
    ClearDeviceDispatch,
    CRTCMdl::Uninstance,
    MessageService::DestroyInstance,
    StreamSession::DestroyInstance,
    PictureSession::DestroyInstance,
    VoiceIntercomManagerV2::DestroyInstance,
    TimerService::DestroyNetworkInstance,
    TimerService::DestroyEventInstance,
    TimerService::DestroyUserInstance,
    ThreadPool::DestroyInstance,
    DeviceDispatch::DestroyInstance,
    DeviceMonitor::DestroyInstance,
};

}  // namespace

unsigned ClampVodSupport(uint32_t storage_record_source_num) {
    if (storage_record_source_num < kVodSupportMin) return kVodSupportMin;
    if (storage_record_source_num > kVodSupportMax) return kVodSupportMax;
    return storage_record_source_num;
}

int PlaybackSettingsOf(const ov_config_s& config, PlaybackSettings* settings) {
    settings->vod_support = ClampVodSupport(config.storage_record_source_num);
    const int mode = RawEnum(config.storage_record_mode);
    switch (mode) {
        case OV_STREAM_CMD_STORAGE_RECORD_BY_FILE:
            settings->vod_mode = VOD_MODE_UTC_TO_NAME;
            return 0;
        case OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME:
            settings->vod_mode = VOD_MODE_UTC;
            return 0;
        default:
            LOGE("Storage record mode is error, mode = %d", mode);
            return -1;
    }
}

std::string DeviceIdentifier(const std::string& product_key, const std::string& device_name) {
    return product_key + "_" + device_name;
}

int StartServices(const ov_config_s* config) {
    for (auto step : kStartSteps) {
        if (step(config) != 0) return -1;
    }
    return 0;
}

void StopServices() {
    for (auto step : kStopSteps) step();
}

int ServiceNotAvailable(const char* service) {
    LOGE("%s is not available yet", service);
    return -1;
}

std::string AdapterText(const char* text, int len) {
    if (text == nullptr || len <= 0) return std::string();
    std::string copy(static_cast<size_t>(len), '\0');
    copy.replace(0, strnlen(text, copy.size()), text, strnlen(text, copy.size()));
    return copy;
}
