// Life cycle of the stream session, its event-queue tasks and the ownership of its relay services.
#include "biz/streaming/stream_session.h"

#include "biz/streaming/storage_record_query.h"
#include "biz/user_interface/message_service.h"
#include "common/task_closure.h"
#include "utils/logger.h"

std::mutex StreamSession::task_mutex_;

namespace {

constexpr const char* kGroupOfPictureTopic = "/vision/biz/dev/StreamGroupOfPicture/invoke";
constexpr const char* kSendMessageToDevTopic = "/vision/biz/dev/SendMessageToDev/invoke";
constexpr const char* kQueuedCommands[] = {"StartPushStreaming", "StopPushStreaming", "StartVod", "StartVodByTime",
                                           "StopVod"};

}  // namespace

StreamSession::StreamSession()
    : stream_manager_(std::make_unique<StreamManager>(static_cast<StreamManagerDelegate&>(*this))) {}

StreamSession::~StreamSession() { waitForGroupOfPictures(); }

void StreamSession::DestroyInstance() {
    std::unique_ptr<StreamSession> session;
    std::lock_guard<std::mutex> task(task_mutex_);
    session = Release();
}

int StreamSession::Init() {
    MessageService* messages = MessageService::GetInstance();
    for (const char* name : kQueuedCommands) messages->RegisterServiceHandler(name, onMessageDispatch, this);
    messages->RegisterServiceHandler("StartP2PStreaming", onStartP2pStreaming, this);
    messages->RegisterOrviaHandler(kGroupOfPictureTopic, onStreamGroupOfPictureInvoke, this);
    messages->RegisterOrviaHandler(kSendMessageToDevTopic, onSendMessageToDevInvoke, this);
    if (storage_record_query::RegisterHandlers(messages) != 0) return -1;
    init_ = true;
    LOGD("Init success");
    return 0;
}

void StreamSession::Destroy() {
    waitForGroupOfPictures();
    // A command already running finishes first, so nothing it binds outlives the clearing.
    std::lock_guard<std::mutex> task(task_mutex_);
    stream_manager_->Clear();
    LOGD("Destroy success");
}

void StreamSession::SetVodSupport(unsigned vod_support) {
    if (vod_support < kVodSupportMin) vod_support = kVodSupportMin;
    if (vod_support > kVodSupportMax) vod_support = kVodSupportMax;
    vod_support_ = vod_support;
}

void StreamSession::SetVodMode(VodMode mode) { vod_mode_ = mode; }

// Event task queue ---------------------------------------------------------------------------------------

int StreamSession::onMessageDispatch(const std::string& key, const std::string& value, const std::string& id,
                                     void* arg) {
    if (arg == nullptr) {
        LOGE("Should not arrive here");
        return -1;
    }
    return static_cast<StreamSession*>(arg)->queueEvent(
        DISPATCH_PROPERTY_TYPE_MQTT, [key, value, id](StreamSession& session) { session.runCommand(key, value, id); });
}

int StreamSession::OnStatus(bool available) {
    queueEvent(DISPATCH_PROPERTY_TYPE_RTC,
               [available](StreamSession& session) { session.crtcOnStatusProcess(available); });
    return 0;
}

int StreamSession::relayServiceOnStatus(int service_id) {
    LOGD("Service id: %d", service_id);
    queueEvent(DISPATCH_PROPERTY_TYPE_RELAY,
               [service_id](StreamSession& session) { session.relayServiceOnStatusProcess(service_id); });
    return 0;
}

int StreamSession::queueEvent(DispatchPropertyType type, EventWork work) {
    StreamSession* session = this;
    if (PostTask(TimerService::GetEventInstance(),
                 [session, type, work = std::move(work)] { runEvent(session, type, work); }) != 0) {
        LOGE("Add task failed, type = %d", type);
        return -1;
    }
    return 0;
}

void StreamSession::runEvent(StreamSession* session, DispatchPropertyType type, const EventWork& work) {
    std::lock_guard<std::mutex> lock(task_mutex_);
    if (Current() != session || !session->init_) {
        LOGD("Stream session is gone, drop task type %d", type);
        return;
    }
    work(*session);
}

void StreamSession::runCommand(const std::string& key, const std::string& value, const std::string& id) {
    using Handler = int (StreamSession::*)(const std::string&, const std::string&, const std::string&);
    static const struct {
        const char* name;
        Handler handler;
    } kHandlers[] = {
        {"StartPushStreaming", &StreamSession::onStartPushStream},
        {"StopPushStreaming", &StreamSession::onStopPushStream},
        {"StartVod", &StreamSession::onStartVod},
        {"StartVodByTime", &StreamSession::onStartVodByTime},
        {"StopVod", &StreamSession::onStopVod},
    };
    for (const auto& entry : kHandlers) {
        if (key == entry.name) {
            (this->*entry.handler)(key, value, id);
            return;
        }
    }
}

// Relay services -----------------------------------------------------------------------------------------

RelayService* StreamSession::createRelayService() {
    auto relay = std::make_shared<RelayService>(this);
    std::lock_guard<std::mutex> lock(relays_mutex_);
    relays_.emplace(relay.get(), relay);
    return relay.get();
}

std::shared_ptr<RelayService> StreamSession::relayOf(const StreamManagerProperty& record) const {
    RelayService* relay = record.relay_service;
    if (relay == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(relays_mutex_);
    auto found = relays_.find(relay);
    return found == relays_.end() ? nullptr : found->second;
}

void StreamSession::DestroyRelayService(RelayService* relay_service) {
    std::shared_ptr<RelayService> relay;
    {
        std::lock_guard<std::mutex> lock(relays_mutex_);
        auto found = relays_.find(relay_service);
        if (found == relays_.end()) return;
        relay = std::move(found->second);
        relays_.erase(found);
    }
    // Stops it here, or in the last frame thread still holding it, never under the table's lock.
    relay.reset();
}

std::shared_ptr<StreamManagerProperty> StreamSession::knownRecord(int service_id) const {
    std::shared_ptr<StreamManagerProperty> record = stream_manager_->Pop(service_id);
    if (record == nullptr) LOGE("Service id is not exist, service_id = %d", service_id);
    return record;
}
