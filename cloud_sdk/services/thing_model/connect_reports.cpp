/*
 * Sends the reports that follow a connection through SendPayload. The module and partner ids from
 * HalDeviceIdentity go on thing/status/update, then the firmware version goes on the OTA inform
 * topic. Each payload is built by string concatenation and takes its own id from NextReportId.
 */
#include "services/thing_model/connect_reports.h"

#include <string>

#include "infra/credentials/hal_identity.h"
#include "infra/utils/sdk_log.h"
#include "services/thing_model/report_id.h"
#include "services/thing_model/upstream.h"
#include "tessera_mqtt.h"

namespace tessera::thing {
namespace {

constexpr const char* kModule = "dm";

}  // namespace

void PublishConnectReports(const DeviceTopics& topics) {
    const DeviceIdentity identity = HalDeviceIdentity();
    std::string mid_payload = "{\"id\":\"" + std::to_string(NextReportId()) + "\",\"params\":{\"_sys_device_mid\":\"" +
                              identity.module_id + "\",\"_sys_device_pid\":\"" + identity.partner_id + "\"}}";
    // A negative result is only logged, so the version report is still sent.
    if (SendPayload(topics.Sys("thing/status/update"), mid_payload, ZENQ_MQTT_QOS1) < 0) {
        SDK_ERR(kModule, "failed to report mid");
    }
    std::string version_payload =
        "{\"id\":\"" + std::to_string(NextReportId()) + "\",\"params\":{\"version\":\"" + HalFirmwareVersion() + "\"}}";
    if (SendPayload(topics.Ota("inform"), version_payload, ZENQ_MQTT_QOS1) < 0) {
        SDK_ERR(kModule, "failed to report firmware version");
    }
}

}  // namespace tessera::thing
