/*
 * Builds the P2P messages bound for the cloud: viewer notices become a params object, which is
 * wrapped in a versioned envelope, serialized and queued on the upstream topic through the message
 * service, while monitor numbers are looked up in a local code table and reported to the device
 * monitor.
 */
#include "biz/streaming/p2p/rtc_signal.h"

#include <memory>

#include "biz/streaming/p2p/rtcMdl.h"
#include "biz/user_interface/device_monitor.h"
#include "biz/user_interface/message_service.h"
#include "utils/logger.h"

namespace {

constexpr const char* kUpstreamTopic = "/vision/p2p/dev/data/upstream";

// Pairs each CRTCMdl::MonitorNum with the monitor code and text that MonitorErrorFor selects by
// number.
constexpr MonitorCode kP2pMonitorCodes[] = {
    {CRTCMdl::CONNECT_TIME_OUT, "1600", "heartbeat time out"},
    {CRTCMdl::CONNECT_LIMITED, "1601", "there are more than 4 p2p connection, limit it"},
};

}  // namespace

void SendSignal(cJSON* params) {
    // Once added, params belongs to the envelope, so deleting the envelope frees both.
    std::unique_ptr<cJSON, void (*)(cJSON*)> envelope(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(envelope.get(), "version", "1.0");
    cJSON_AddItemToObject(envelope.get(), "params", params);
    std::unique_ptr<char, void (*)(void*)> text(cJSON_PrintUnformatted(envelope.get()), cJSON_free);
    // A failed print drops the message without a log; only a failed queue is logged.
    if (text == nullptr) return;
    if (MessageService::GetInstance()->AddOrvia(0, kUpstreamTopic, text.get()) != 0) {
        LOGE("Send p2p message failed");
    }
}

void SendViewerMessage(const char* type, const char* p2p_type, const std::string& session) {
    cJSON* params = cJSON_CreateObject();
    cJSON_AddStringToObject(params, "messageType", type);
    if (p2p_type != nullptr) cJSON_AddStringToObject(params, "p2pType", p2p_type);
    cJSON_AddStringToObject(params, "sessionId", session.c_str());
    SendSignal(params);
}

void ReportP2pMonitor(int number, const std::string& message) {
    MonitorErrorInfo info = MonitorErrorFor("P2P", kP2pMonitorCodes, number, message);
    DeviceMonitor::GetInstance()->ReportError(info);
}
