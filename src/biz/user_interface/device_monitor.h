// Tells the cloud what the device is and how its streaming goes: the SDK version and capabilities on every
// cloud connection, the timing of live-stream start-ups and the errors of the streaming and upload
// services. It only builds the texts; the message service sends them from the network task queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "common/singleton.h"

// The time stamps of one live-stream start-up, as texts; filled by the relay service.
struct MonitorRelayInfo {
    std::string base_;
    std::string recv_push;
    std::string start_rtmp;
    std::string hands_shake;
    std::string first_i_frame;
    std::string force_i_frame;
    std::string first_i_frame_after_force;
};

// One error of a streaming or upload service. code is a decimal integer, e.g. "-1".
struct MonitorErrorInfo {
    std::string module;
    std::string code;
    std::string message;
    std::string data;
};

// One row of a service's table of error numbers: the code and description its error reports carry.
struct MonitorCode {
    int32_t number;
    const char* code;
    const char* description;
};

// module's error report for number as codes lists it, with message. A number missing from codes gets an
// empty code, which ReportError refuses.
MonitorErrorInfo MonitorErrorFor(const char* module, const MonitorCode* codes, size_t count, int32_t number,
                                 std::string message);
template <size_t N>
MonitorErrorInfo MonitorErrorFor(const char* module, const MonitorCode (&codes)[N], int32_t number,
                                 std::string message) {
    return MonitorErrorFor(module, codes, N, number, std::move(message));
}

// Every report uses device id 0 and returns the message service's result.
class DeviceMonitor : public Singleton<DeviceMonitor> {
public:
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // On every cloud connection: ReportVersionInfo, ReportEncryptType, ReportPictureType and
    // ReportSupportPreRecord in that order; a report that cannot be queued does not hold up the others.
    void ReportConnectionInfo();
    // Once per instance; later calls send nothing ("Version have reported") and return 0.
    int ReportVersionInfo();
    int ReportEncryptType();
    int ReportPictureType();
    int ReportSupportPreRecord();
    int ReportRelayInfo(const MonitorRelayInfo& info);
    // -1, nothing sent, when the code is not a decimal integer.
    int ReportError(const MonitorErrorInfo& info);

private:
    friend class Singleton<DeviceMonitor>;
    friend struct SingletonTraits<DeviceMonitor>;
    DeviceMonitor() = default;
    ~DeviceMonitor() = default;

    bool report_version_ = false;  // touched only on the cloud receive thread
};
