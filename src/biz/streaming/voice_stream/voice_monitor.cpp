// Failure reports of an intercom session to the device monitor.
#include "biz/streaming/voice_stream/voice_session.h"
#include "biz/user_interface/device_monitor.h"
#include "utils/logger.h"

namespace {

constexpr MonitorCode kMonitorCodes[] = {
    {VoiceSession::CONNECT_FAILED, "1005", "Connect failed"},
    {VoiceSession::THREAD_UNAVAILABLE, "1001", "Thread unavailable"},
    {VoiceSession::CONNECT_LOST, "1010", "Connection lost"},
    {VoiceSession::SEND_METADATA_FAILED, "1012", "Send metadata failed"},
    {VoiceSession::SEND_DATA_FAILED, "1011", "Close connection by device"},
};

}  // namespace

void VoiceSession::monitorError(MonitorNum number, const std::string& message) {
    LOGI("Voice service %d monitor message: %s", service_id_, message.c_str());
    DeviceMonitor::GetInstance()->ReportError(MonitorErrorFor("Voice", kMonitorCodes, number, message));
}
