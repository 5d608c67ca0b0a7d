/*
 * Turns a session failure number into the monitor report for a relay or an intercom, using a fixed
 * table that pairs each number with a code and one text per module. A null intercom text marks a
 * failure that only relays report.
 */
#include "biz/streaming/session_monitor.h"

namespace {

struct SessionCode {
    SessionMonitorNum number;
    const char* code;
    const char* relay_text;
    const char* voice_text;  // null: not reported by an intercom
};

constexpr SessionCode kSessionCodes[] = {
    {SESSION_MONITOR_CONNECT_FAILED, "1005", "Connect failed", "Connect failed"},
    {SESSION_MONITOR_THREAD_UNAVAILABLE, "1001", "Thread unavailable", "Thread unavailable"},
    {SESSION_MONITOR_CONNECT_LOST, "1010", "Connection lost", "Connection lost"},
    {SESSION_MONITOR_SEND_METADATA_FAILED, "1012", "Send metadata failed", "Send metadata failed"},
    {SESSION_MONITOR_SEND_DATA_FAILED, "1011", "Send data failed", "Close connection by device"},
    {SESSION_MONITOR_DEVICE_CLOSE, "1013", "Device close connection", nullptr},
};

}  // namespace

MonitorErrorInfo SessionFailure(SessionModule module, SessionMonitorNum number, std::string message) {
    const bool relay = module == SESSION_MODULE_RELAY;
    MonitorErrorInfo error{relay ? "Relay" : "Voice", "", std::move(message), ""};
    // The loop does not break, so a later matching entry would win. No match, or a null text,
    // leaves code and data empty; for example, DEVICE_CLOSE for the voice module gives "Voice"
    // with no code.
    for (const SessionCode& entry : kSessionCodes) {
        const char* text = relay ? entry.relay_text : entry.voice_text;
        if (entry.number != number || text == nullptr) continue;
        error.code = entry.code;
        error.data = text;
    }
    return error;
}
