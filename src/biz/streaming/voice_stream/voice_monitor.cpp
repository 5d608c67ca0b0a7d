// Failure reports of an intercom session to the device monitor.
#include "biz/streaming/voice_stream/voice_session.h"
#include "biz/user_interface/device_monitor.h"
#include "utils/logger.h"

void VoiceSession::monitorError(SessionMonitorNum number, const std::string& message) {
    LOGI("Voice service %d monitor message: %s", service_id_, message.c_str());
    DeviceMonitor::GetInstance()->ReportError(SessionFailure(SESSION_MODULE_VOICE, number, message));
}
