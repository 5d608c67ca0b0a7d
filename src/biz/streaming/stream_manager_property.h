// The registry record of one service id: what kind of session it is and what serves it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class RelayService;

enum StreamServiceType : int32_t {
    STREAM_SERVICE_ERROR = 0,  // unset: matches nothing
    STREAM_SERVICE_LIVE = 1,
    STREAM_SERVICE_STORAGE_RECORD = 2,
    STREAM_SERVICE_PRE_EVENT_RECORD = 3,
};

// The field a query compares or an update writes.
enum StreamServiceCondition : int32_t {
    STREAM_SERVICE_CONDITION_SERVICE_TYPE = 0,
    STREAM_SERVICE_CONDITION_STREAM_TYPE = 1,  // compared together with the service type
    STREAM_SERVICE_CONDITION_RELAY_SERVICE = 2,
    STREAM_SERVICE_CONDITION_RTC_SERVICE = 3,
};

// Frame threads read a stored record without the registry lock while the event thread updates its fields,
// so every field is atomic. Build one zeroed and set what matters.
struct StreamManagerProperty {
    std::atomic<StreamServiceType> service_type{STREAM_SERVICE_ERROR};
    std::atomic<int32_t> stream_type{0};     // the command's stream index
    std::atomic<bool> rtc_available{false};  // the peer-to-peer module is fed from this id

    StreamManagerProperty() = default;
    StreamManagerProperty(StreamServiceType service, int32_t stream, std::shared_ptr<RelayService> relay, bool rtc)
        : service_type(service), stream_type(stream), rtc_available(rtc), relay_service_(std::move(relay)) {}
    StreamManagerProperty(const StreamManagerProperty& other) { *this = other; }
    StreamManagerProperty& operator=(const StreamManagerProperty& other) {
        service_type = other.service_type.load();
        stream_type = other.stream_type.load();
        rtc_available = other.rtc_available.load();
        set_relay(other.relay());
        return *this;
    }

    // The record owns its relay service: it stops when the record and every frame thread that took it
    // from the record have let go. Setting null detaches it.
    std::shared_ptr<RelayService> relay() const { return std::atomic_load(&relay_service_); }
    void set_relay(std::shared_ptr<RelayService> relay) { std::atomic_store(&relay_service_, std::move(relay)); }

private:
    std::shared_ptr<RelayService> relay_service_;
};
