/*
 * Runs the session's lifetime and its event queue. Init registers the message handlers, while
 * Destroy and the destructor clear the registry and then the playback units. Cloud commands, relay
 * endings and peer-to-peer status changes are posted to the event task queue. Each task runs under
 * the static task mutex and first checks that its session is still the current, initialised
 * instance. The other cloud requests run directly on the receive thread.
 */
#include "biz/streaming/stream_session.h"

#include "biz/streaming/p2p/p2p_request.h"
#include "biz/streaming/storage_record_query.h"
#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_service.h"
#include "common/task_closure.h"
#include "utils/logger.h"

// Static so that it outlives any instance: a queued task may lock it after its session was
// deleted.
std::mutex StreamSession::task_mutex_;

namespace {

constexpr const char* kGroupOfPictureTopic = "/vision/biz/dev/StreamGroupOfPicture/invoke";
constexpr const char* kSendMessageToDevTopic = "/vision/biz/dev/SendMessageToDev/invoke";
// These five go through the queue to StreamCommands; StartP2PStreaming is handled directly.
constexpr const char* kQueuedCommands[] = {"StartPushStreaming", "StopPushStreaming", "StartVod", "StartVodByTime",
                                           "StopVod"};

}  // namespace

StreamSession::StreamSession()
    : stream_manager_(stream_check_events_),
      commands_(stream_manager_, vod_units_, *this),
      status_(stream_manager_, vod_units_),
      frames_(stream_manager_, vod_units_, init_),
      playback_(stream_manager_, vod_units_),
      group_of_pictures_(stream_manager_) {}

// Every relay service stops while the units it reports to are still there.
StreamSession::~StreamSession() {
    // Cleared first so that tasks still in the queue run as no-ops.
    init_ = false;
    group_of_pictures_.Close();
    stream_manager_.Clear();
    vod_units_.Clear();
}

void StreamSession::DestroyInstance() {
    // Declared before the lock, so the session is deleted after the lock is released.
    std::unique_ptr<StreamSession> session;
    std::lock_guard<std::mutex> task(task_mutex_);
    session = Release();
}

int StreamSession::Init() {
    MessageService* messages = MessageService::GetInstance();
    // All five queued commands share one handler, and StreamCommands routes them by key.
    for (const char* name : kQueuedCommands) messages->RegisterServiceHandler(name, onMessageDispatch, this);
    messages->RegisterServiceHandler("StartP2PStreaming", onStartP2pStreaming, this);
    messages->RegisterOrviaHandler(kGroupOfPictureTopic, onStreamGroupOfPictureInvoke, this);
    messages->RegisterOrviaHandler(kSendMessageToDevTopic, onSendMessageToDevInvoke, this);
    // On a refusal init_ stays false, so any queued task is dropped.
    if (storage_record_query::RegisterHandlers(messages) != 0) return -1;
    group_of_pictures_.Open();
    init_ = true;
    LOGD("Init success");
    return 0;
}

void StreamSession::Destroy() {
    // Cleared before waiting, so tasks queued behind the running one are dropped.
    init_ = false;
    group_of_pictures_.Close();
    // A command already running finishes first, so nothing it binds outlives the clearing.
    std::lock_guard<std::mutex> task(task_mutex_);
    stream_manager_.Clear();
    vod_units_.Clear();
    LOGD("Destroy success");
}

// Event task queue ---------------------------------------------------------------------------------------

int StreamSession::onMessageDispatch(const std::string& key, const std::string& value, const std::string& id,
                                     void* arg) {
    if (arg == nullptr) {
        LOGE("Should not arrive here");
        return -1;
    }
    // The strings are captured by value because the work runs after this call has returned.
    return static_cast<StreamSession*>(arg)->queueEvent(
        DISPATCH_PROPERTY_TYPE_MQTT,
        [key, value, id](StreamSession& session) { session.commands_.Run(key, value, id); });
}

int StreamSession::OnStatus(bool available) {
    queueEvent(DISPATCH_PROPERTY_TYPE_RTC,
               [available](StreamSession& session) { session.status_.crtcOnStatusProcess(available); });
    // Always 0, because a failed post is only logged.
    return 0;
}

int StreamSession::relayServiceOnStatus(int service_id) {
    LOGD("Service id: %d", service_id);
    queueEvent(DISPATCH_PROPERTY_TYPE_RELAY,
               [service_id](StreamSession& session) { session.status_.relayServiceOnStatusProcess(service_id); });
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
    // Covers a deleted or replaced instance; the pointer is only compared before it is used.
    if (Current() != session || !session->init_) {
        LOGD("Stream session is gone, drop task type %d", type);
        return;
    }
    work(*session);
}

// Cloud requests on the cloud receive thread -------------------------------------------------------------

int StreamSession::onStartP2pStreaming(const std::string& key, const std::string& value, const std::string& id,
                                       void* arg) {
    // The link stays held for the whole connection call; a null arg passes a null link.
    std::shared_ptr<P2pLink> link = arg != nullptr ? static_cast<StreamSession*>(arg)->frames_.p2p_link() : nullptr;
    return StartP2pConnection(key, value, id, link.get());
}

int StreamSession::onStreamGroupOfPictureInvoke(const std::string& topic, const std::string& value, void* arg) {
    if (arg == nullptr) {
        LOGE("Should not be here");
        return -1;
    }
    return static_cast<StreamSession*>(arg)->group_of_pictures_.Request(topic, value);
}

int StreamSession::onSendMessageToDevInvoke(const std::string& topic, const std::string& value, void* arg) {
    if (arg == nullptr) {
        LOGE("Should not be here");
        return -1;
    }
    std::string type;
    // A payload that fails to parse is reported back on the topic through DropOrvia.
    if (ParseMessageToDev(value, &type) != PayloadStatus::kOk) {
        MessageService::GetInstance()->DropOrvia(topic, DropReason::kBadPayload, "parse value error:" + value);
        return -1;
    }
    // Only the mask type acts; other parsed types are accepted and ignored.
    if (type == "mask") DeviceDispatch::GetInstance()->CloudEventAsync(OV_CLOUD_EVENT_MASK, "");
    return 0;
}
