// The failures an RTMP session (a relay push or an intercom) reports to the device monitor.
#pragma once

#include <cstdint>
#include <string>

#include "biz/user_interface/device_monitor.h"

enum SessionMonitorNum : int32_t {
    SESSION_MONITOR_CONNECT_FAILED = 0,
    SESSION_MONITOR_THREAD_UNAVAILABLE = 1,
    SESSION_MONITOR_CONNECT_LOST = 2,
    SESSION_MONITOR_SEND_METADATA_FAILED = 3,
    SESSION_MONITOR_SEND_DATA_FAILED = 4,
    SESSION_MONITOR_DEVICE_CLOSE = 5,  // relay sessions only
};

enum SessionModule { SESSION_MODULE_RELAY, SESSION_MODULE_VOICE };

// The report of one failure: the module's name ("Relay", "Voice"), the failure's code and the module's
// text for it; empty code and text for a failure the module does not report.
MonitorErrorInfo SessionFailure(SessionModule module, SessionMonitorNum number, std::string message);
