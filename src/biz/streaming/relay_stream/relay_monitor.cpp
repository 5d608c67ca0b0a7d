// Failure and timing reports of a relay session to the device monitor.
#include "biz/streaming/relay_stream/relay_service.h"
#include "biz/user_interface/device_monitor.h"
#include "utils/logger.h"
#include "utils/tic.h"

// Logs the message, then reports the milestone timings relative to monitor_time_base_ before the
// error itself, whose text is prefixed by the current system time and a semicolon.
void RelayService::monitor_error(SessionMonitorNum number, const std::string& message) {
    LOGI("%s monitor message: %s", log_info_.c_str(), message.c_str());
    const MonitorErrorInfo error = SessionFailure(SESSION_MODULE_RELAY, number, GetSystemTimeString() + ";" + message);
    DeviceMonitor* monitor = DeviceMonitor::GetInstance();
    monitor->ReportRelayInfo(milestones_.Report(monitor_time_base_));
    monitor->ReportError(error);
}

// Stamps the given milestone with the current system time.
void RelayService::recordMilestone(std::atomic<uint64_t>& milestone) {
    RelayMilestones::Record(milestone, GetSystemTimeInt());
}
