// The cloud client: one device on the cloud device SDK, its receive loop on a thread of its own, and the
// event handlers that run inside that loop.
#include "tessera_client.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "broker_endpoint.h"
#include "cloud_requests.h"
#include "dummy_ipc.h"
#include "orvia_ipc.h"
#include "orvia_service_table.h"
#include "tessera_api.h"
#include "tessera_conn.h"
#include "tessera_hal.h"
#include "tessera_log.h"

namespace {

// Time budget passed to each IOT_Tessera_Yield call of the receive loop.
constexpr int kYieldBudgetMs = 10;
// 100 rounds of 200 ms: start waits up to 20 s for the connected event.
constexpr int kConnectWaitRounds = 100;
constexpr uint32_t kConnectWaitStepMs = 200;
// How often destroy checks whether the receive thread has left its loop.
constexpr uint32_t kStopPollMs = 20;
// Size of the local buffer handed to the firmware data query.
constexpr int kFirmwarePieceSize = 1024;

// -1 while no device is open; set from IOT_Tessera_Open and reset by destroy.
std::atomic<int> g_master_dev_id{-1};
// 1 while the receive loop is to keep running; destroy clears it to stop the loop.
std::atomic<int> g_running{0};
// Set before the thread starts and cleared by the thread as its last step, so destroy knows when
// the loop has ended.
std::atomic<int> g_thread_not_quit{0};
// Set and cleared by the connect and disconnect handlers on the receive thread; polled by
// WaitForConnection during start.
std::atomic<int> g_connect{0};
// Handle of the receive thread; null when none exists.
void* g_thread = nullptr;
// Stays empty until tessera_client_use_broker fills it.
tessera_client::BrokerEndpoint g_broker;

// Any negative result of the adapter becomes -1 after a log line; zero and positive results become
// 0.
int HandToCameraSdk(ov_tessera_adapter_type_s type, const ov_tessera_adapter_property_s& property) {
    const int ret = ov_tessera_adapter(type, &property);
    if (ret < 0) {
        std::printf("Orvia process service request failed, ret = %d\n", ret);
        return -1;
    }
    return 0;
}

int user_connected_event_handler() {
    std::puts("Cloud Connected");
    // Set first, so the polling in start can end while the rest of this handler still runs.
    g_connect = 1;
    dummy_ipc_get_all_property();
    // The reply comes back through user_timestamp_reply_handler.
    IOT_Tessera_Query(g_master_dev_id, ITM_MSG_QUERY_TIMESTAMP, nullptr, 0);
    // Lets the camera SDK know the cloud link is up.
    ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, nullptr);
    return 0;
}

int user_disconnected_event_handler() {
    std::puts("Cloud Disconnected");
    g_connect = 0;
    return 0;
}

int user_orvia_handler(const int, const char* service_id, const int service_id_len, const char* payload,
                       const int payload_len) {
    // A missing or empty payload is ignored and reported as handled.
    if (payload == nullptr || payload_len == 0) return 0;
    ov_tessera_adapter_property_s property{};
    property.service_id = service_id;
    property.service_id_len = service_id_len;
    property.request = payload;
    property.request_len = payload_len;
    return HandToCameraSdk(OV_TESSERA_ADAPTER_TYPE_ORVIA, property);
}

int PanTiltControl(const char* request) {
    int action = 0;
    int step = 0;
    // The parsed action and step are only printed; nothing is moved.
    if (!tessera_client::ParsePanTilt(request, &action, &step)) {
        std::puts("JSON Parse Error");
        return -1;
    }
    std::printf("PTZActionControl %d %d\n", action, step);
    return 0;
}

// Replies to the camera SDK's services are published by the SDK itself: response stays unset.
int user_service_request_handler(const int devid, const char* id, const int id_len, const char* serviceid,
                                 const int serviceid_len, const char* request, const int request_len, char**, int*) {
    std::printf("Service Request Received, Devid: %d, ID %.*s, Service ID: %.*s, Payload: %s\n", devid, id_len, id,
                serviceid_len, serviceid, request);
    // Camera services are tried first and matched by prefix, so pan-tilt only gets ids that no
    // camera name begins.
    if (tessera_client::IsCameraService(serviceid, serviceid_len)) {
        const ov_tessera_adapter_property_s property = {devid,         id,      id_len,     serviceid,
                                                        serviceid_len, request, request_len};
        return HandToCameraSdk(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, property);
    }
    if (tessera_client::IsPanTiltService(serviceid, serviceid_len)) return PanTiltControl(request);
    // Not the camera's: said once here, so that whoever sent it can see why nothing happened.
    std::printf("Dropped service %.*s (id %.*s): not a service of this device\n", serviceid_len, serviceid, id_len, id);
    return 0;
}

void ApplyPropertyChange(const tessera_client::PropertyChange& change) {
    if (!change.present) return;
    // The property is stored first; a stream switch is applied afterwards only when the change
    // asks for one.
    dummy_ipc_set_property(change.name.c_str(), change.value.c_str());
    if (change.switch_stream) {
        DummyIpcMediaParam param{};
        param.stream_type = change.stream_type;
        dummy_ipc_live(DUMMY_IPC_MEDIA_CHANGE_STREAM, &param);
    }
}

int user_property_set_handler(const int devid, const char* request, const int request_len) {
    std::printf("Property Set Received, Devid: %d, Request: %s\n", devid, request);
    tessera_client::PropertyChange change;
    // An unparsable request is neither applied nor echoed back.
    if (!tessera_client::ParsePropertySet(request, &change)) {
        std::puts("value parse error");
        return -1;
    }
    ApplyPropertyChange(change);
    // A copy of exactly request_len bytes gives the report a writable buffer without touching
    // request.
    std::string echo(request, static_cast<size_t>(request_len));
    // Echoes the request back to the cloud as the device's reported property state.
    const int message_id = IOT_Tessera_Report(g_master_dev_id, ITM_MSG_POST_PROPERTY,
                                              reinterpret_cast<unsigned char*>(&echo[0]), request_len);
    std::printf("Post Property Message ID: %d\n", message_id);
    return 0;
}

int user_timestamp_reply_handler(const char* timestamp) {
    std::printf("Current Timestamp: %s \n", timestamp);
    return 0;
}

int user_fota_handler(int type, const char* version) {
    // Only type 0 is handled; other types are accepted and ignored.
    if (type != 0) return 0;
    std::printf("New Firmware Version: %s\n", version);
    unsigned char buffer[kFirmwarePieceSize] = {0};
    // Asks for up to kFirmwarePieceSize bytes of the new firmware into the local buffer.
    IOT_Tessera_Query(g_master_dev_id, ITM_MSG_QUERY_FOTA_DATA, buffer, kFirmwarePieceSize);
    return 0;
}

int user_event_notify_event_handler(const int devid, const char* request, const int) {
    std::printf("Event Notify Received, Devid: %d, Request: %s \n", devid, request);
    return 0;
}

void* user_dispatch_yield(void*) {
    while (g_running) IOT_Tessera_Yield(kYieldBudgetMs);
    // Last step of the thread: tells destroy the loop has ended.
    g_thread_not_quit = 0;
    return nullptr;
}

// Called by start before the device is opened and connected.
void RegisterHandlers() {
    zenq_register_for_ITE_CONNECT_SUCC(user_connected_event_handler);
    zenq_register_for_ITE_DISCONNECTED(user_disconnected_event_handler);
    zenq_register_for_ITE_ORVIA(user_orvia_handler);
    zenq_register_for_ITE_SERVICE_REQUST(user_service_request_handler);
    zenq_register_for_ITE_PROPERTY_SET(user_property_set_handler);
    zenq_register_for_ITE_TIMESTAMP_REPLY(user_timestamp_reply_handler);
    zenq_register_for_ITE_FOTA(user_fota_handler);
    zenq_register_for_ITE_EVENT_NOTIFY(user_event_notify_event_handler);
}

void CopyCut(char* to, size_t capacity, const char* from) {
    // Truncates to capacity - 1 characters plus a terminator; a null source leaves the zeroed
    // field empty.
    if (from != nullptr) std::snprintf(to, capacity, "%s", from);
}

// The regional endpoint, or the broker given on the command line.
bool ChooseEndpoint() {
    int region = ZENQ_CLOUD_REGION_SHANGHAI;
    int dynamic_register = 0;
    // Region and dynamic registration are set on every start, whether or not a broker was given.
    IOT_Ioctl(IOTX_IOCTL_SET_REGION, &region);
    IOT_Ioctl(IOTX_IOCTL_SET_DYNAMIC_REGISTER, &dynamic_register);
    if (!g_broker.IsSet()) return true;
    std::string error;
    if (tessera_client::PointAtBroker(g_broker, &error)) return true;
    std::printf("Broker setup failed: %s\n", error.c_str());
    return false;
}

bool WaitForConnection() {
    for (int round = 0; round < kConnectWaitRounds; ++round) {
        if (g_connect) return true;
        HAL_SleepMs(kConnectWaitStepMs);
    }
    // A last check after the final sleep, so a connect that happened during it still counts.
    return g_connect != 0;
}

}  // namespace

extern "C" {

void tessera_client_use_broker(const char* host, uint16_t port, const char* ca_file) {
    g_broker = tessera_client::BrokerEndpoint{};
    // An empty or null host leaves host as the reset endpoint has it; port and CA path are stored
    // anyway.
    if (host != nullptr && host[0] != '\0') g_broker.host = host;
    g_broker.port = port;
    g_broker.ca_path = ca_file != nullptr ? ca_file : "";
}

int tessera_client_start(const char* product_key, const char* product_secret, const char* device_name,
                         const char* device_secret) {
    std::puts("Before start tessera");
    // A second start while running does nothing and reports success.
    if (g_running) {
        std::puts("Already running");
        return 0;
    }
    IOT_SetLogLevel(TESSERA_LOG_DEBUG);
    RegisterHandlers();
    zenq_tessera_dev_meta_info_t meta{};
    CopyCut(meta.product_key, sizeof(meta.product_key), product_key);
    CopyCut(meta.product_secret, sizeof(meta.product_secret), product_secret);
    CopyCut(meta.device_name, sizeof(meta.device_name), device_name);
    CopyCut(meta.device_secret, sizeof(meta.device_secret), device_secret);
    if (!ChooseEndpoint()) return -1;
    g_master_dev_id = IOT_Tessera_Open(ZENQ_TESSERA_DEV_TYPE_MASTER, &meta);
    if (g_master_dev_id < 0) {
        std::puts("IOT_Tessera_Open Failed");
        return -1;
    }
    if (IOT_Tessera_Connect(g_master_dev_id) < 0) {
        std::puts("IOT_Tessera_Connect Failed");
        return -1;
    }
    // Both flags are set before the thread exists, so the loop runs from its first check and
    // destroy waits for it.
    g_running = 1;
    g_thread_not_quit = 1;
    const int ret = HAL_ThreadCreate(&g_thread, user_dispatch_yield, nullptr, nullptr, nullptr);
    if (ret != 0) {
        std::printf("HAL_ThreadCreate Failed, ret = %d\n", ret);
        g_running = 0;
        g_thread_not_quit = 0;
        IOT_Tessera_Close(g_master_dev_id);
        return -1;
    }
    if (WaitForConnection()) {
        std::puts("After start tessera");
        return 0;
    }
    std::puts("tessera connect Failed");
    // On timeout, destroy stops the thread and closes the device before -1 is returned.
    tessera_client_destroy();
    return -1;
}

void tessera_client_destroy(void) {
    std::puts("Before destroy tessera");
    // Nothing to do unless start got as far as the thread.
    if (!g_running) return;
    g_running = 0;
    while (g_thread_not_quit) HAL_SleepMs(kStopPollMs);
    // The device is closed only after the thread has left its loop, so no yield runs on a closed
    // device.
    if (g_thread != nullptr) {
        HAL_ThreadDelete(g_thread);
        g_thread = nullptr;
    }
    IOT_Tessera_Close(g_master_dev_id);
    g_master_dev_id = -1;
    std::puts("After destroy tessera");
}

void tessera_client_set_property_handler(const char* key, const char* value) {
    if (key == nullptr || value == nullptr) return;
    std::string report = tessera_client::PropertyReport(key, value);
    // An empty report text is not sent.
    if (report.empty()) return;
    IOT_Tessera_Report(0, ITM_MSG_POST_PROPERTY, reinterpret_cast<unsigned char*>(&report[0]),
                       static_cast<int>(report.size()));
}

}  // extern "C"
