/*
 * Builds the texts the cloud is told about this device and hands them to the message service, all
 * under device id 0. Version and error reports go as messages on the monitor topic, and the
 * capability flags go as properties. The version goes out only once per instance, and error
 * reports are built from a service's table of numbered codes by MonitorErrorFor.
 */
#include "biz/user_interface/device_monitor.h"

#include "biz/user_interface/device_monitor_reports.h"
#include "biz/user_interface/message_service.h"
#include "ov_build_info.h"
#include "utils/logger.h"

namespace {


// Device id 0 is used for every report and property.
const int kMasterDevice = 0;
const char kMonitorTopic[] = "/vision/biz/dev/monitor/upstream";
// These capability texts are sent unchanged as properties.
const char kEncryptTypes[] = "{\"EncryptTypeList\":[0]}";
const char kPictureType[] = "{\"UploadPictureType\":1}";
const char kPreRecordSupport[] = "{\"PreRecordSupport\":1}";

// What the SDK knows of itself; the device's own firmware is reported by the cloud device SDK.
std::vector<std::string> VersionComponents() {
    return {"orvia", OV_BUILD_VERSION, OV_BUILD_ID, OV_BUILD_DATE, OV_BUILD_BY, "linux"};
}

int SendMonitorReport(const std::string& report) {
    // An empty text means its builder failed; nothing is queued and -1 is returned.
    if (report.empty()) {
        LOGE("Build monitor report failed");
        return -1;
    }
    return MessageService::GetInstance()->AddOrvia(kMasterDevice, kMonitorTopic, report);
}

int SendProperty(const char* property) { return MessageService::GetInstance()->AddProperty(kMasterDevice, property); }

}  // namespace

void DeviceMonitor::ReportConnectionInfo() {
    ReportVersionInfo();
    ReportEncryptType();
    ReportPictureType();
    ReportSupportPreRecord();
}

int DeviceMonitor::ReportVersionInfo() {
    if (report_version_) {
        LOGD("Version have reported");
        return 0;
    }
    const std::string version = VersionText(VersionComponents());
    // The flag is set before sending, so a version report that fails to queue is not tried again
    // on a later connection.
    report_version_ = true;
    LOGD("version: %s", version.c_str());
    return SendMonitorReport(VersionReport(version));
}

int DeviceMonitor::ReportEncryptType() { return SendProperty(kEncryptTypes); }

int DeviceMonitor::ReportPictureType() { return SendProperty(kPictureType); }

int DeviceMonitor::ReportSupportPreRecord() { return SendProperty(kPreRecordSupport); }

int DeviceMonitor::ReportRelayInfo(const MonitorRelayInfo& info) { return SendMonitorReport(RelayInfoReport(info)); }

MonitorErrorInfo MonitorErrorFor(const char* module, const MonitorCode* codes, size_t count, int32_t number,
                                 std::string message) {
    MonitorErrorInfo error{module, "", std::move(message), ""};
    // The first row with a matching number wins. With no match, code and data stay empty and
    // ReportError refuses the result.
    for (size_t i = 0; i < count; ++i) {
        if (codes[i].number != number) continue;
        error.code = codes[i].code;
        error.data = codes[i].description;
        break;
    }
    return error;
}

int DeviceMonitor::ReportError(const MonitorErrorInfo& info) {
    std::string report;
    // ErrorReport fills report only when it returns true, so nothing is sent on false.
    if (!ErrorReport(info, &report)) {
        LOGE("Illegal error report, module:%s code:%s", info.module.c_str(), info.code.c_str());
        return -1;
    }
    return SendMonitorReport(report);
}
