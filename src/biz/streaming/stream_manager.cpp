/*
 * Wraps the dispatch registry of service-id records. Bind, Unbind, Update and the queries forward
 * to it, and Bind and Unbind tell the delegate only when the registry accepted the id. The
 * registry calls back into equal, assign, release and traverse to compare, write, free and log
 * records, so these define what each condition means. The destructor clears the registry before
 * the members go.
 */
#include "biz/streaming/stream_manager.h"

#include "utils/logger.h"

namespace {

// Gives 1 or 0 for the %d fields of the log lines.
int Present(const std::shared_ptr<RelayService>& relay_service) { return relay_service != nullptr ? 1 : 0; }

}  // namespace

StreamManager::StreamManager(StreamManagerDelegate& delegate, Registry::Delay delay)
    : delegate_(delegate), dispatch_(this, std::move(delay)) {}

StreamManager::~StreamManager() { dispatch_.Clear(); }

int StreamManager::Bind(const StreamManagerProperty& property, int& id) {
    if (dispatch_.Bind(property, id) < 0) {
        LOGE("Bind new service failed");
        return -1;
    }
    // The delegate hears of the id only after the registry gave one, so a failed bind announces
    // nothing.
    delegate_.OnServiceBound(id);
    return 0;
}

int StreamManager::Unbind(int id) {
    if (dispatch_.Unbind(id) < 0) {
        LOGE("Unbind failed, id = %d", id);
        return -1;
    }
    // Likewise, the end is announced only for an id the registry actually unbound.
    delegate_.OnServiceUnbound(id);
    return 0;
}

int StreamManager::Update(const StreamManagerProperty& property, int condition, int id) {
    if (dispatch_.Update(property, condition, id) < 0) {
        LOGE("Update failed, id = %d", id);
        return -1;
    }
    return 0;
}

std::shared_ptr<StreamManagerProperty> StreamManager::Pop(int id) const { return dispatch_.Pop(id); }

std::shared_ptr<StreamManagerProperty> StreamManager::PopKnown(int id) const {
    std::shared_ptr<StreamManagerProperty> record = Pop(id);
    // Adds only the error log to Pop's null for an unknown id.
    if (record == nullptr) LOGE("Service id is not exist, service_id = %d", id);
    return record;
}

void StreamManager::Clear() { dispatch_.Clear(); }

int StreamManager::Query(const StreamManagerProperty& property, int condition, int& id) const {
    return dispatch_.Query(property, condition, id);
}

void StreamManager::QueryNum(const StreamManagerProperty& property, int condition, unsigned int& num) const {
    dispatch_.QueryNum(property, condition, num);
}

void StreamManager::Traverse() const { dispatch_.Traverse(); }

int StreamManager::equal(const StreamManagerProperty& target, const StreamManagerProperty& query, int condition) {
    // An unset service type on either side fails every condition, even the RTC condition, which
    // does not compare types.
    if (query.service_type == STREAM_SERVICE_ERROR || target.service_type == STREAM_SERVICE_ERROR) {
        LOGE("Service type is the key value, please value it");
        return -1;
    }
    bool match = false;
    switch (condition) {
        case STREAM_SERVICE_CONDITION_SERVICE_TYPE:
            match = target.service_type == query.service_type;
            break;
        case STREAM_SERVICE_CONDITION_STREAM_TYPE:
            // The stream type is never matched alone: a live stream 1 and a storage record stream
            // 1 are different records.
            match = target.service_type == query.service_type && target.stream_type == query.stream_type;
            break;
        case STREAM_SERVICE_CONDITION_RTC_SERVICE:
            match = target.rtc_available == query.rtc_available;
            break;
        default:  // a relay service is never a search key
            break;
    }
    // 0 is a match; -1 means no match, an unknown condition or the unset-type refusal.
    return match ? 0 : -1;
}

void StreamManager::assign(StreamManagerProperty& target, const StreamManagerProperty& source, int condition) {
    switch (condition) {
        case STREAM_SERVICE_CONDITION_SERVICE_TYPE:
            // Each condition writes one field here, unlike equal, where the stream-type condition
            // compares two.
            target.service_type = source.service_type.load();
            break;
        case STREAM_SERVICE_CONDITION_STREAM_TYPE:
            target.stream_type = source.stream_type.load();
            break;
        case STREAM_SERVICE_CONDITION_RELAY_SERVICE:
            // Swapped through the atomic setter because frame threads may be loading the pointer
            // at the same time.
            target.set_relay(source.relay());
            break;
        case STREAM_SERVICE_CONDITION_RTC_SERVICE:
            target.rtc_available = source.rtc_available.load();
            break;
        default:
            break;
    }
}

// The record goes right after this, and its relay service with it unless a frame thread still holds it.
void StreamManager::release(const StreamManagerProperty& property) {
    // Only logs; the relay is freed through shared ownership, not here.
    const std::shared_ptr<RelayService> relay_service = property.relay();
    LOGD("Start release, relay service = %d, rtc is available = %d", Present(relay_service),
         property.rtc_available ? 1 : 0);
    if (relay_service != nullptr) LOGD("Destruct relay service");
}

void StreamManager::traverse(int id, const StreamManagerProperty& property) {
    LOGD("id = %d, service_type = %d, stream_type = %d, relay_service = %d, rtc_service = %d", id,
         static_cast<int>(property.service_type.load()), static_cast<int>(property.stream_type.load()),
         Present(property.relay()), property.rtc_available ? 1 : 0);
}
