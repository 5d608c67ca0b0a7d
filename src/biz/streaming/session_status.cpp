/*
 * Reacts to two status events against the stream registry: a relay connection closing for an id,
 * and peer-to-peer availability changing. Each path finds the id's record through Pop or Query. It
 * then either rewrites part of the record so the device keeps streaming for the audience that
 * remains, or falls through to endSession. endSession stops the device, removes the playback unit
 * and unbinds the id, in that order.
 */
#include "biz/streaming/session_status.h"

#include <cstring>

#include "biz/user_interface/device_dispatch.h"
#include "utils/logger.h"

SessionStatus::SessionStatus(StreamManager& registry, VodUnits& vod_units)
    : registry_(registry), vod_units_(vod_units) {}

int SessionStatus::relayServiceOnStatusProcess(int service_id) {
    // A null record from Pop is the case the -1 contract covers: the id was handled already, so
    // nothing else is touched.
    std::shared_ptr<StreamManagerProperty> record = registry_.Pop(service_id);
    if (record == nullptr) {
        LOGD("Service id is already process, do nothing");
        return -1;
    }
    LOGD("Service type: %d", static_cast<int>(record->service_type.load()));
    if (record->rtc_available) {
        // The device keeps streaming for the peer-to-peer viewers; only the relay goes. A frame thread that
        // took the relay before the detach keeps it alive until it lets go.
        LOGD("P2P exist");
        // The relay-service condition selects what Update rewrites, and the empty property there
        // detaches the relay while the record keeps its RTC state.
        registry_.Update(StreamManagerProperty(), STREAM_SERVICE_CONDITION_RELAY_SERVICE, service_id);
        return 0;
    }
    LOGD("P2P not exist");
    // The local reference is dropped before endSession, so this function no longer holds the
    // record while the id is stopped and unbound.
    record.reset();
    endSession(service_id);
    return 0;
}

int SessionStatus::crtcOnStatusProcess(bool available) {
    LOGD("Rtc is available %d", available ? 1 : 0);
    // Both branches share the return contract: a non-zero result is passed straight back, and
    // success falls through to return 0.
    const int result = available ? p2pAvailable() : p2pGone();
    if (result != 0) return result;
    LOGD("After process p2p status");
    return 0;
}

int SessionStatus::p2pAvailable() {
    int service_id = 0;
    const StreamManagerProperty live(STREAM_SERVICE_LIVE, 0, nullptr, false);
    // Query looks for a record of the live stream type and, on 0, writes the matching id into
    // service_id.
    if (registry_.Query(live, STREAM_SERVICE_CONDITION_STREAM_TYPE, service_id) != 0) {
        LOGD("Stream type 0 is not exist");
        // With no live stream yet, a new id is bound with RTC marked available and the device is
        // asked to push with all-zero parameters. A failed Bind returns -1 before the device is
        // asked.
        if (registry_.Bind(StreamManagerProperty(STREAM_SERVICE_LIVE, 0, nullptr, true), service_id) != 0) return -1;
        ov_stream_param_s param;
        std::memset(&param, 0, sizeof param);
        DeviceDispatch::GetInstance()->StartPushStreamingAsync(service_id, OV_STREAM_CMD_LIVE, &param);
        return 0;
    }
    LOGD("Stream type 0 is exist, service id = %d", service_id);
    // A live stream exists already, so only RTC is switched on for that id. An I-frame is then
    // requested so the new peer viewers can start decoding without waiting for the next key frame.
    const int ret = registry_.Update(StreamManagerProperty(STREAM_SERVICE_LIVE, 0, nullptr, true),
                                     STREAM_SERVICE_CONDITION_RTC_SERVICE, service_id);
    if (ret != 0) {
        LOGE("Update rtc service failed, ret = %d", ret);
        return -1;
    }
    DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_LIVE_REQUEST_I_FRAME, 0.0);
    return 0;
}

int SessionStatus::p2pGone() {
    int service_id = 0;
    const StreamManagerProperty rtc(STREAM_SERVICE_LIVE, 0, nullptr, true);
    // With no live record carrying RTC, there is nothing to withdraw, and -1 reports that nothing
    // changed.
    if (registry_.Query(rtc, STREAM_SERVICE_CONDITION_RTC_SERVICE, service_id) != 0) {
        LOGD("Rtc is not available");
        return -1;
    }
    LOGD("Rtc service is exist, service id = %d", service_id);
    std::shared_ptr<StreamManagerProperty> record = registry_.Pop(service_id);
    // A relay still attached keeps the session alive, so only the RTC flag is cleared through
    // Update.
    if (record != nullptr && record->relay() != nullptr) {
        registry_.Update(StreamManagerProperty(STREAM_SERVICE_LIVE, 0, nullptr, false),
                         STREAM_SERVICE_CONDITION_RTC_SERVICE, service_id);
        return 0;
    }
    record.reset();
    endSession(service_id);
    return 0;
}

// The registry unbinding comes last, after the device and the playback unit have been released.
void SessionStatus::endSession(int service_id) {
    DeviceDispatch::GetInstance()->StopPushStreamingAsync(service_id);
    vod_units_.Remove(service_id);
    registry_.Unbind(service_id);
}
