/*
 * Turns inbound thing-model messages into queued user events. Each subscription's callback gets a
 * KindContext naming its InboundKind, and Route sends the six handled kinds to their handlers
 * while the rest are only logged. The handlers check the payload and the device named in the
 * topic, report a refused message to drop_log_ under its refusal reason, and push an
 * EventText-built event to the queue. Property sets and event notifies also answer the cloud with
 * code 200 or 400.
 */
#include "services/thing_model/inbound_router.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <memory>

#include "infra/utils/sdk_log.h"
#include "services/thing_model/event_text.h"
#include "services/thing_model/upstream.h"
#include "tessera_hal.h"

namespace tessera::thing {
namespace {

constexpr const char* kModule = "dm";
constexpr int kMasterDevid = 0;
constexpr int kCodeOk = 200;
// Reply codes: 200 when the event was queued, 400 when params was refused or the queue refused the
// event.
constexpr int kCodeRefused = 400;

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

int Length(std::string_view text) { return static_cast<int>(text.size()); }

// kNone when payload is one JSON object.
InboundRefusal CheckObject(std::string_view payload) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(payload.data(), payload.size()));
    if (!root) return {RefusalReason::kNotJson};
    return {cJSON_IsObject(root.get()) ? RefusalReason::kNone : RefusalReason::kNotObject};
}

// Any result other than this device or a too-long name counts as an unknown device.
RefusalReason CheckDevice(const DeviceTopics& topics, std::string_view topic) {
    switch (topics.Match(topic)) {
        case DeviceMatch::kThisDevice:
            return RefusalReason::kNone;
        case DeviceMatch::kNameTooLong:
            return RefusalReason::kNameTooLong;
        case DeviceMatch::kOtherDevice:
            break;
    }
    return RefusalReason::kUnknownDevice;
}

const InboundRefusal kParamsNotObject{RefusalReason::kWrongType, "params"};

// thing.service.QueryRecordList gives QueryRecordList: the text after the second ".".
std::string_view AfterSecondDot(std::string_view method) {
    size_t first = method.find('.');
    // Without a first dot the search stops; for example, thing.service gives an empty text, as
    // does any text with only one dot.
    size_t second = first == std::string_view::npos ? first : method.find('.', first + 1);
    return second == std::string_view::npos ? std::string_view() : method.substr(second + 1);
}

}  // namespace

InboundRouter::InboundRouter(const DeviceTopics& topics, UserEventQueue& queue,
                             std::function<bool()> auto_property_reply, ratelimit::Clock now_ms)
    : topics_(topics),
      queue_(queue),
      auto_property_reply_(std::move(auto_property_reply)),
      drop_log_(kModule, std::move(now_ms)) {
    // Each kind gets its own context in contexts_, so the one static callback can tell the kinds
    // apart; every context holds this router's address.
    for (size_t i = 0; i < contexts_.size(); ++i) contexts_[i] = KindContext{this, static_cast<InboundKind>(i)};
}

void InboundRouter::HandleMessage(void* context, void*, zenq_mqtt_event_msg_t* msg) {
    // Only received publishes are routed; other MQTT events and null pointers are ignored.
    if (context == nullptr || msg == nullptr || msg->event_type != ZENQ_MQTT_EVENT_PUBLISH_RECEIVED) return;
    auto* kind_context = static_cast<KindContext*>(context);
    auto* info = static_cast<const zenq_mqtt_topic_info_t*>(msg->msg);
    kind_context->router->Route(kind_context->kind, std::string_view(info->ptopic, info->topic_len),
                                std::string_view(info->payload, info->payload_len));
}

void InboundRouter::Route(InboundKind kind, std::string_view topic, std::string_view payload) {
    switch (kind) {
        case InboundKind::kServiceCall:
            return OnServiceCall(topic, payload);
        case InboundKind::kRrpcCall:
            return OnRrpcCall(topic, payload);
        case InboundKind::kPropertySet:
            return OnPropertySet(topic, payload);
        case InboundKind::kEventNotify:
            return OnEventNotify(topic, payload);
        case InboundKind::kSdkChannel:
            return OnSdkChannel(topic, payload);
        case InboundKind::kTimeResponse:
            return OnTimeResponse(topic, payload);
        // Replies and the other kinds are logged at debug level and go no further.
        default:
            SDK_DEBUG(kModule, "Receive Message, URI: %.*s, Payload: %.*s", Length(topic), topic.data(),
                      Length(payload), payload.data());
            return;
    }
}

void InboundRouter::Drop(std::string_view topic, const InboundRefusal& refusal) {
    drop_log_.Report(static_cast<int>(refusal.reason), topic, RefusalText(refusal));
}

std::optional<InboundRequest> InboundRouter::Accept(std::string_view topic, std::string_view payload) {
    ParsedRequest parsed = ParseInboundRequest(payload);
    InboundRefusal refusal = parsed.refusal;
    // The device is checked only once the envelope has parsed, so a malformed payload is reported
    // as malformed: bad JSON on another device's topic is dropped as kNotJson.
    if (parsed.request) refusal.reason = CheckDevice(topics_, topic);
    if (refusal.reason == RefusalReason::kNone) return std::move(parsed.request);
    Drop(topic, refusal);
    return std::nullopt;
}

void InboundRouter::OnServiceCall(std::string_view topic, std::string_view payload) {
    std::optional<InboundRequest> request = Accept(topic, payload);
    if (!request) return;
    // The handler takes an object only; nothing would run to answer anything else.
    if (!request->params_is_object) return Drop(topic, kParamsNotObject);
    // For /sys/pk/dn/thing/service/Reboot, the text after the sixth slash is Reboot.
    std::string_view service_id = AfterSlash(topic, 6);
    SDK_DEBUG(kModule, "Service Identifier: %.*s", Length(service_id), service_id.data());
    queue_.Push(UserEvent{USER_EVENT_SERVICE_REQUEST,
                          EventText({{"id", request->id}, {"serviceid", std::string(service_id)}}, kMasterDevid,
                                    request->params)});
}

void InboundRouter::OnRrpcCall(std::string_view topic, std::string_view payload) {
    std::optional<InboundRequest> request = Accept(topic, payload);
    if (!request) return;
    if (!request->params_is_object) return Drop(topic, kParamsNotObject);
    std::string_view rrpc_id = AfterSlash(topic, 6);
    SDK_DEBUG(kModule, "Rrpc Id: %.*s", Length(rrpc_id), rrpc_id.data());
    // Here the service id comes from the method, so thing.service.Reboot gives Reboot, while the
    // topic gives the RRPC id.
    std::string service_id(AfterSecondDot(request->method));
    queue_.Push(UserEvent{USER_EVENT_RRPC_REQUEST,
                          EventText({{"id", request->id}, {"serviceid", service_id}, {"rrpcid", std::string(rrpc_id)}},
                                    kMasterDevid, request->params)});
}

bool InboundRouter::QueueDeviceRequest(int type, std::string_view topic, const InboundRequest& request) {
    if (!request.params_is_object) {
        Drop(topic, kParamsNotObject);
        return false;
    }
    // Returns the queue's answer, which decides the callers' reply code.
    return queue_.Push(UserEvent{type, EventText({}, kMasterDevid, request.params)});
}

void InboundRouter::OnPropertySet(std::string_view topic, std::string_view payload) {
    std::optional<InboundRequest> request = Accept(topic, payload);
    if (!request) return;
    bool queued = QueueDeviceRequest(USER_EVENT_PROPERTY_SET, topic, *request);
    // The reply is sent only when auto_property_reply_ says so; a refused envelope gets no reply
    // at all.
    if (auto_property_reply_()) {
        SendResponse(topics_.Sys("thing/service/property/set_reply"), request->id, queued ? kCodeOk : kCodeRefused,
                     "{}");
    }
}

void InboundRouter::OnEventNotify(std::string_view topic, std::string_view payload) {
    std::optional<InboundRequest> request = Accept(topic, payload);
    if (!request) return;
    bool queued = QueueDeviceRequest(USER_EVENT_EVENT_NOTIFY, topic, *request);
    // A notify is always answered once its envelope has been accepted.
    SendResponse(topics_.Sys("_thing/event/notify_reply"), request->id, queued ? kCodeOk : kCodeRefused, "{}");
}

void InboundRouter::OnSdkChannel(std::string_view topic, std::string_view payload) {
    // The payload is checked in order (empty, then device, then a single JSON object) and is
    // queued as raw text, not re-printed.
    InboundRefusal refusal{payload.empty() ? RefusalReason::kEmptyPayload : CheckDevice(topics_, topic)};
    if (refusal.reason == RefusalReason::kNone) refusal = CheckObject(payload);
    if (refusal.reason != RefusalReason::kNone) return Drop(topic, refusal);
    // FromSlash keeps the slash: for /a/b/c/d/e, n = 4 gives /d/e.
    std::string service_id(FromSlash(topic, 4));
    queue_.Push(UserEvent{USER_EVENT_ORVIA, EventText({{"serviceid", service_id}}, kMasterDevid, payload)});
}

void InboundRouter::OnTimeResponse(std::string_view topic, std::string_view payload) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(payload.data(), payload.size()));
    const cJSON* server_time = cJSON_GetObjectItemCaseSensitive(root.get(), "serverSendTime");
    char* end = nullptr;
    // Only a text member is parsed; anything else leaves end null, and the message is refused.
    long long cloud_ms = cJSON_IsString(server_time) ? std::strtoll(server_time->valuestring, &end, 10) : 0;
    // The whole text must be decimal digits read by strtoll: 12345 passes, while 12x or an empty
    // text is refused. end is tested first, so valuestring is not read when the member is missing.
    if (end == nullptr || end == server_time->valuestring || *end != '\0') {
        InboundRefusal refusal = CheckObject(payload);
        if (refusal.reason == RefusalReason::kNone) {
            // The refusal names JSON or object faults first, then a missing member; kWrongType
            // covers both a non-text member and text that is not a number.
            refusal = {server_time == nullptr ? RefusalReason::kMissingMember : RefusalReason::kWrongType,
                       "serverSendTime"};
        }
        return Drop(topic, refusal);
    }
    HAL_UTC_Set(cloud_ms);
    // The device clock is set before the event is queued; the event carries the text as received,
    // with device id -1.
    queue_.Push(UserEvent{USER_EVENT_TIMESTAMP_REPLY, EventText({{"utc", server_time->valuestring}}, -1, {})});
}

}  // namespace tessera::thing
