/*
 * Routes cloud messages to handlers registered per key, and wraps upstream reports into
 * MqttMessage objects that are queued for the network thread. Service and orvia messages are
 * looked up by exact key and run on the caller's thread. Unknown keys and refusals reported by
 * handlers share one PacedLog keyed by DropReason: it admits some warnings, and WriteHeldDrops
 * reports the count it held back. Every Add method goes through Queue, which gives each message
 * the shared channel; the destructor closes that channel, so messages still queued are discarded.
 */
#include "biz/user_interface/message_service.h"

#include <cstddef>

#include "biz/user_interface/message_service_upstream.h"
#include "utils/logger.h"

namespace {

// Five warnings a second for each reason, so that refusals close together each leave their line.
constexpr ratelimit::PacedLog::Pace kDropPace{1000, 5};

// The words of each reason, in the order of DropReason.
constexpr const char* kReasonTexts[] = {
    "unknown service", "unknown SDK-channel topic", "payload not usable",
    "encrypt key not usable", "file name not usable", "URL not usable",
};
// The table is indexed by the enumerator's integer value, so its length must equal kBadUrl plus
// one; a reason added after kBadUrl without a text stops the build.
static_assert(sizeof kReasonTexts / sizeof kReasonTexts[0] == static_cast<size_t>(DropReason::kBadUrl) + 1,
              "one text per reason");

// The enumerator's integer value selects the text, so kBadUrl maps to the last entry.
const char* ReasonText(DropReason reason) { return kReasonTexts[static_cast<size_t>(reason)]; }

// Writer callback given to the PacedLog: reason is the int key that was passed to Admit, cast back
// to look up its text, and held is the number of warnings not logged for it.
void WriteHeldDrops(int reason, uint64_t held) {
    LOGW("Not logged: %llu more dropped messages: %s", static_cast<unsigned long long>(held),
         ReasonText(static_cast<DropReason>(reason)));
}

}  // namespace

// The channel wraps the Tessera publisher, and the drop log uses PacedLog's default clock;
// SetDropClock builds a new log when a different clock is needed.
MessageService::MessageService()
    : channel_(std::make_shared<UpstreamChannel>(MakeTesseraPublisher())),
      drop_log_(std::make_unique<ratelimit::PacedLog>(kDropPace, WriteHeldDrops)) {}

MessageService::~MessageService() {
    LOGD("Destroy mqtt service");
    // After Close, ProcessMessage sees IsOpen false, so messages queued earlier, which still share
    // this channel, are logged and dropped instead of published.
    channel_->Close();
}

int MessageService::TesseraAdapterTslProperty(int /*dev_id*/, const std::string& value) {
    // The value is only logged; the return is always 0.
    LOGD("recycle property, value:%s", value.c_str());
    return 0;
}

int MessageService::TesseraAdapterTslService(int /*dev_id*/, const std::string& id, const std::string& key,
                                             const std::string& value) {
    // Exact match on the service name; id is passed through unchanged so the handler can answer
    // with AddService or AddRrpc.
    const auto found = service_handler_map_.find(key);
    if (found == service_handler_map_.end()) {
        DropService(key, id, DropReason::kUnknownService);
        return 0;
    }
    LOGV("Dispatch service, key:%s value:%s id:%s", key.c_str(), value.c_str(), id.c_str());
    // The handler runs synchronously on this thread and its return value is ignored, so the caller
    // always sees 0.
    found->second.handler(key, value, id, found->second.arg);
    return 0;
}

int MessageService::TesseraAdapterOrvia(int dev_id, const std::string& key, const std::string& value) {
    // Orvia handlers are keyed by the topic suffix, the same key AddOrvia takes upstream.
    const auto found = orvia_handler_map_.find(key);
    if (found == orvia_handler_map_.end()) {
        DropOrvia(key, DropReason::kUnknownOrviaKey);
        return 0;
    }
    // Only after the look-up, so that a flood of unknown keys leaves no line per message.
    LOGD("Dev id = %d, key = %s, value = %s", dev_id, key.c_str(), value.c_str());
    LOGV("Dispatch orvia, key:%s value:%s", key.c_str(), value.c_str());
    // As with services, the handler's result does not reach the caller.
    found->second.handler(key, value, found->second.arg);
    return 0;
}

void MessageService::DropService(const std::string& name, const std::string& id, DropReason reason,
                                 const std::string& error) {
    // Admit yields a value only when this reason's pace allows another line; the value is the
    // number held back so far, which HeldBackNote turns into a suffix. The error line shares the
    // admission, so both lines are paced together.
    if (std::optional<uint64_t> held = drop_log_->Admit(static_cast<int>(reason))) {
        if (!error.empty()) LOGE("%s", error.c_str());
        LOGW("Dropped service %s (id %s): %s%s", name.c_str(), id.c_str(), ReasonText(reason),
             ratelimit::HeldBackNote(*held).c_str());
    }
}

void MessageService::DropOrvia(const std::string& topic, DropReason reason, const std::string& error) {
    // Same pacing as DropService, with the same per-reason counters, so service and orvia refusals
    // of one reason share a budget.
    if (std::optional<uint64_t> held = drop_log_->Admit(static_cast<int>(reason))) {
        if (!error.empty()) LOGE("%s", error.c_str());
        LOGW("Dropped message on %s: %s%s", topic.c_str(), ReasonText(reason), ratelimit::HeldBackNote(*held).c_str());
    }
}

// Shared by all three Register methods; kind only labels the log line. A null handler is refused
// before anything is stored.
template <typename Handler>
int MessageService::Register(std::map<std::string, MessageValue<Handler>>& map, const char* kind,
                             const std::string& key, Handler handler, void* arg) {
    if (handler == nullptr) {
        LOGE("Illegal input");
        return -1;
    }
    MessageValue<Handler> value;
    value.arg = arg;
    value.handler = handler;
    map.emplace(key, value);  // keeps an earlier registration of key
    LOGD("Register %s %s success", kind, key.c_str());
    return 0;
}

int MessageService::RegisterPropertyHandler(const std::string& key, MessagePropertyHandler handler, void* arg) {
    return Register(property_handler_map_, "property", key, handler, arg);
}

int MessageService::RegisterServiceHandler(const std::string& key, MessageServiceHandler handler, void* arg) {
    return Register(service_handler_map_, "service", key, handler, arg);
}

int MessageService::RegisterOrviaHandler(const std::string& key, MessageOrviaHandler handler, void* arg) {
    return Register(orvia_handler_map_, "orvia", key, handler, arg);
}

int MessageService::AddProperty(int dev_id, const std::string& value) {
    LOGD("Add property, value:%s", value.c_str());
    return Queue(MQTT_MESSAGE_TYPE_PROPERTY, dev_id, std::string(), value, std::string());
}

int MessageService::AddEvent(int dev_id, const std::string& key, const std::string& value) {
    LOGD("Add event,key:%s value:%s", key.c_str(), value.c_str());
    return Queue(MQTT_MESSAGE_TYPE_EVENT, dev_id, key, value, std::string());
}

int MessageService::AddService(int dev_id, const std::string& key, const std::string& value, const std::string& id) {
    LOGD("Add service, key:%s value:%s id:%s", key.c_str(), value.c_str(), id.c_str());
    return Queue(MQTT_MESSAGE_TYPE_SERVICE, dev_id, key, value, id);
}

int MessageService::AddRrpc(int dev_id, const std::string& key, const std::string& value, const std::string& id) {
    LOGD("Add rrpc,key:%s value:%s id:%s", key.c_str(), value.c_str(), id.c_str());
    return Queue(MQTT_MESSAGE_TYPE_RRPC, dev_id, key, value, id);
}

int MessageService::AddOrvia(int dev_id, const std::string& key, const std::string& value) {
    return Queue(MQTT_MESSAGE_TYPE_ORVIA, dev_id, key, value, std::string());
}

// Builds a new PacedLog with the same pace and writer but the given clock, so pacing continues
// from the new clock.
void MessageService::SetDropClock(ratelimit::Clock now_ms) {
    drop_log_ = std::make_unique<ratelimit::PacedLog>(kDropPace, WriteHeldDrops, std::move(now_ms));
}

// Asks the log to report the held counts of pace windows that have ended, through WriteHeldDrops.
void MessageService::FlushDropsEnded() { drop_log_->FlushEnded(); }

void MessageService::SetPublisher(std::shared_ptr<CloudPublisher> publisher) {
    // Senders read the publisher through the channel when they run, so the new publisher also
    // serves messages already queued.
    channel_->set_publisher(std::move(publisher));
}

int MessageService::Queue(MqttMessageType type, int dev_id, const std::string& key, const std::string& value,
                          const std::string& id) {
    // The message shares ownership of channel_, so it can still be processed, and discarded by the
    // closed check, after this instance is gone.
    std::unique_ptr<MqttMessage> message(new MqttMessage());
    message->type = type;
    message->channel = channel_;
    message->dev_id = dev_id;
    message->key = key;
    message->value = value;
    message->id = id;
    // The result is QueueUpstream's, which is PostTask's result for the network queue.
    return QueueUpstream(std::move(message));
}
