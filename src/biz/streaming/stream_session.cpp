// Life cycle of the stream session, its event-queue tasks and the ownership of its relay services.
#include "biz/streaming/stream_session.h"

#include "biz/streaming/storage_record_query.h"
#include "biz/streaming/vod/dispatch_playback_device.h"
#include "biz/user_interface/message_service.h"
#include "common/timer_service.h"
#include "utils/logger.h"

std::mutex StreamSession::instance_mutex_;
std::atomic<StreamSession*> StreamSession::instance_{nullptr};
std::mutex StreamSession::task_mutex_;

namespace {

constexpr const char* kGroupOfPictureTopic = "/vision/biz/dev/StreamGroupOfPicture/invoke";
constexpr const char* kSendMessageToDevTopic = "/vision/biz/dev/SendMessageToDev/invoke";
constexpr const char* kQueuedCommands[] = {"StartPushStreaming", "StopPushStreaming", "StartVod", "StartVodByTime",
                                           "StopVod"};

}  // namespace

StreamSession::StreamSession()
    : stream_manager_(std::make_unique<StreamManager>(static_cast<StreamManagerDelegate&>(*this))),
      vod_units_(DispatchPlaybackDevice::Get()) {}

StreamSession::~StreamSession() { waitForGroupOfPictures(); }

StreamSession* StreamSession::GetInstance() {
    StreamSession* session = instance_.load();
    if (session != nullptr) return session;
    std::lock_guard<std::mutex> lock(instance_mutex_);
    if (instance_.load() == nullptr) instance_ = new StreamSession();
    return instance_.load();
}

bool StreamSession::HasInstance() { return instance_.load() != nullptr; }

void StreamSession::DestroyInstance() {
    StreamSession* session = nullptr;
    {
        std::lock_guard<std::mutex> creation(instance_mutex_);
        std::lock_guard<std::mutex> task(task_mutex_);
        session = instance_.exchange(nullptr);
    }
    delete session;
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
    vod_units_.Clear();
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
    auto entity = std::make_unique<DispatchProperty>();
    entity->type = DISPATCH_PROPERTY_TYPE_MQTT;
    entity->arg = static_cast<StreamSession*>(arg);
    entity->key = key;
    entity->value = value;
    entity->id = id;
    return entity->arg->addTask(std::move(entity));
}

int StreamSession::OnStatus(bool available) {
    addStatusTask(DISPATCH_PROPERTY_TYPE_RTC, 0, available);
    return 0;
}

int StreamSession::relayServiceOnStatus(int service_id) {
    LOGD("Service id: %d", service_id);
    addStatusTask(DISPATCH_PROPERTY_TYPE_RELAY, service_id, false);
    return 0;
}

void StreamSession::addStatusTask(DispatchPropertyType type, int service_id, bool available) {
    auto entity = std::make_unique<DispatchProperty>();
    entity->type = type;
    entity->service_id = service_id;
    entity->available = available;
    entity->arg = this;
    addTask(std::move(entity));
}

int StreamSession::addTask(std::unique_ptr<DispatchProperty> entity) {
    TimerTaskProperty task;
    task.process = process;
    task.recycle = recycle;
    task.arg = entity.get();
    if (TimerService::GetEventInstance()->AddTask(task, 0) != 0) {
        LOGE("Add task failed, type = %d", entity->type);
        return -1;  // not queued: the entity is still ours and goes here
    }
    entity.release();
    return 0;
}

void StreamSession::process(void* arg) {
    const DispatchProperty* entity = static_cast<const DispatchProperty*>(arg);
    if (entity == nullptr || entity->arg == nullptr) {
        LOGE("Should not arrive here");
        return;
    }
    std::lock_guard<std::mutex> lock(task_mutex_);
    StreamSession* session = entity->arg;
    if (instance_.load() != session || !session->init_) {
        LOGD("Stream session is gone, drop task type %d", entity->type);
        return;
    }
    switch (entity->type) {
        case DISPATCH_PROPERTY_TYPE_RTC:
            session->crtcOnStatusProcess(entity->available);
            break;
        case DISPATCH_PROPERTY_TYPE_RELAY:
            session->relayServiceOnStatusProcess(entity->service_id);
            break;
        case DISPATCH_PROPERTY_TYPE_MQTT:
            session->runCommand(*entity);
            break;
        default:
            LOGE("Nonrecognition entity");
            break;
    }
}

void StreamSession::recycle(void* arg) {
    if (arg == nullptr) {
        LOGE("Should not arrive here");
        return;
    }
    delete static_cast<DispatchProperty*>(arg);
}

void StreamSession::runCommand(const DispatchProperty& entity) {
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
        if (entity.key == entry.name) {
            (this->*entry.handler)(entity.key, entity.value, entity.id);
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
