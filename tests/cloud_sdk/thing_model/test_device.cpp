// A device program for end-to-end tests: it answers the test cloud through the thing-model API.
//
//   test_device --broker-port P --broker-ca CA.pem --product-key PK --device-name DN --device-secret DS
//               [--max-seconds N]
//
// Connects to localhost:P with the test CA, then answers:
//   service or RRPC "Echo": the request as the response data (code 200); "Fail": {"reason":"refused"} with
//   code 400; "QueryTime": asks for the cloud's time and posts {"utc":"<time>"} when it comes; "TriggerAlarm":
//   posts the request as the event "Alarm"; "Quit": ends the program.
//   property set: the request posted back as a property report.
//   SDK channel ".../downstream" or ".../invoke": the payload published back with QoS 1 on the same topic
//   ending in "upstream" or "invoke_reply".
// Once initialised it posts the property report {"ready":1}.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "broker_endpoint.h"
#include "tessera_api.h"
#include "tessera_conn.h"
#include "tessera_hal.h"
#include "tessera_log.h"
#include "tessera_mqtt.h"

namespace {

// Cleared by the Quit service. main's loop checks it between Yield calls.
std::atomic<bool> g_running{true};
// Set in main before Open. OnOrvia builds reply topics from it.
std::string g_prefix;  // "/sys/pk/dn"

int PostProperty(const std::string& text) {
    // Report takes a non-const pointer, so it gets a private copy of text.
    std::string copy = text;
    return IOT_Tessera_Report(0, ITM_MSG_POST_PROPERTY, reinterpret_cast<unsigned char*>(&copy[0]),
                              static_cast<int>(copy.size()));
}

char* CopyForSdk(const std::string& text) {
    // Room is made for the terminator too. When allocation fails, the result is null and nothing
    // is written.
    auto* copy = static_cast<char*>(HAL_Malloc(static_cast<uint32_t>(text.size() + 1)));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

int OnService(const int, const char* id, const int id_len, const char* service_id, const int service_id_len,
              const char* request, const int, char** response, int* response_len) {
    // service_id is not terminated, so only service_id_len bytes are used.
    std::string service(service_id, static_cast<size_t>(service_id_len));
    std::printf("service %s id %.*s request %s\n", service.c_str(), id_len, id, request);
    std::fflush(stdout);
    std::string answer;
    int result = 0;
    if (service == "Echo") {
        answer = request;
    } else if (service == "Fail") {
        answer = "{\"reason\":\"refused\"}";
        result = -1;
    } else if (service == "QueryTime") {
        // No answer now. The utc property is posted later, by OnTimestamp, when the reply arrives.
        IOT_Tessera_Query(0, ITM_MSG_QUERY_TIMESTAMP, nullptr, 0);
    } else if (service == "TriggerAlarm") {
        std::string event = "Alarm";
        std::string params = request;
        // The event name and params are put in strings because TriggerEvent takes non-const
        // pointers.
        IOT_Tessera_TriggerEvent(0, &event[0], static_cast<int>(event.size()), &params[0],
                                 static_cast<int>(params.size()));
    } else if (service == "Quit") {
        g_running = false;
    }
    // An empty answer leaves *response and *response_len as the SDK passed them. This happens for
    // QueryTime, TriggerAlarm, Quit or an unknown service.
    if (!answer.empty()) {
        *response = CopyForSdk(answer);
        *response_len = static_cast<int>(answer.size());
    }
    return result;
}

// A failed report is returned to the SDK as -1.
int OnPropertySet(const int, const char* request, const int) { return PostProperty(request) < 0 ? -1 : 0; }

int OnTimestamp(const char* timestamp) { return PostProperty(std::string("{\"utc\":\"") + timestamp + "\"}") < 0; }

int OnInitialized(const int) { return PostProperty("{\"ready\":1}") < 0 ? -1 : 0; }

int OnOrvia(const int, const char* service_id, const int service_id_len, const char* payload, const int payload_len) {
    // service_id is the topic after the device prefix, so joining the two rebuilds the full topic,
    // e.g. /sys/a1B2/cam01/vision/p2p/dev/data/downstream.
    std::string topic = g_prefix + std::string(service_id, static_cast<size_t>(service_id_len));
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"/downstream", "/upstream"},
                                   std::pair<std::string, std::string>{"/invoke", "/invoke_reply"}}) {
        // Only a true suffix, shorter than the topic, is replaced, and at most one. For example
        // .../data/downstream becomes .../data/upstream and .../invoke becomes .../invoke_reply.
        // Any other topic is published back unchanged.
        if (topic.size() > from.size() && topic.compare(topic.size() - from.size(), from.size(), from) == 0) {
            topic.replace(topic.size() - from.size(), from.size(), to);
            break;
        }
    }
    zenq_mqtt_topic_info_t message{};
    message.qos = ZENQ_MQTT_QOS1;
    message.payload = payload;
    message.payload_len = static_cast<uint32_t>(payload_len);
    // Any negative publish result is reported to the SDK as -1.
    return IOT_MQTT_Publish(nullptr, topic.c_str(), &message) < 0 ? -1 : 0;
}

int OnConnected() {
    std::puts("Cloud Connected");
    std::fflush(stdout);
    return 0;
}

int OnDisconnected() {
    std::puts("Cloud Disconnected");
    std::fflush(stdout);
    return 0;
}

struct Options {
    tessera_client::BrokerEndpoint broker;
    std::string product_key, device_name, device_secret;
    int max_seconds = 60;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    // Reads name and value pairs. A trailing argument without a value is never read.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        std::string value = argv[i + 1];
        // Broker options go to ParseBrokerOption first. A bad value fails the whole parse, and a
        // taken one skips the names below.
        const tessera_client::OptionResult broker = tessera_client::ParseBrokerOption(name, value, &options->broker);
        if (broker == tessera_client::OptionResult::kBadValue) return false;
        if (broker == tessera_client::OptionResult::kTaken) continue;
        if (name == "--product-key") options->product_key = value;
        else if (name == "--device-name") options->device_name = value;
        else if (name == "--device-secret") options->device_secret = value;
        else if (name == "--max-seconds") options->max_seconds = std::stoi(value);
        else return false;
    }
    // Only the broker and the product key are required. Name and secret may stay empty.
    return options->broker.IsSet() && !options->product_key.empty();
}

void RegisterHandlers() {
    zenq_register_for_ITE_CONNECT_SUCC(OnConnected);
    zenq_register_for_ITE_DISCONNECTED(OnDisconnected);
    zenq_register_for_ITE_SERVICE_REQUST(OnService);
    zenq_register_for_ITE_PROPERTY_SET(OnPropertySet);
    zenq_register_for_ITE_TIMESTAMP_REPLY(OnTimestamp);
    zenq_register_for_ITE_INITIALIZE_COMPLETED(OnInitialized);
    zenq_register_for_ITE_ORVIA(OnOrvia);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: test_device --broker-port P --broker-ca CA --product-key PK --device-name DN "
                             "--device-secret DS\n");
        return 2;
    }
    std::string error;
    // Broker set-up errors exit with 2, like usage errors. 1 is kept for a failed open or connect.
    if (!tessera_client::PointAtBroker(options.broker, &error)) {
        std::fprintf(stderr, "test_device: %s\n", error.c_str());
        return 2;
    }
    IOT_SetLogLevel(TESSERA_LOG_DEBUG);
    // Handlers are registered before Open and Connect so the connect and initialisation events
    // reach them.
    RegisterHandlers();
    // Set before the device connects, so OnOrvia has it when SDK channel messages arrive.
    g_prefix = "/sys/" + options.product_key + "/" + options.device_name;
    zenq_tessera_dev_meta_info_t meta{};
    // "%s" copies the option into the fixed field, cutting it to the field's size.
    std::snprintf(meta.product_key, sizeof(meta.product_key), "%s", options.product_key.c_str());
    std::snprintf(meta.device_name, sizeof(meta.device_name), "%s", options.device_name.c_str());
    std::snprintf(meta.device_secret, sizeof(meta.device_secret), "%s", options.device_secret.c_str());
    int devid = IOT_Tessera_Open(ZENQ_TESSERA_DEV_TYPE_MASTER, &meta);
    // A failed open skips Connect. Either failure ends with "connect failed" and 1.
    if (devid < 0 || IOT_Tessera_Connect(devid) != 0) {
        std::puts("connect failed");
        return 1;
    }
    // With the default of 60, the program runs for at most about 60000 ms of uptime. The loop
    // yields 10 at a time, so either Quit or the deadline ends it.
    const uint64_t deadline = HAL_UptimeMs() + static_cast<uint64_t>(options.max_seconds) * 1000;
    while (g_running && HAL_UptimeMs() < deadline) IOT_Tessera_Yield(10);
    // Closed whether Quit or the deadline ended the loop. Both cases exit with 0.
    IOT_Tessera_Close(devid);
    std::puts("test device done");
    return 0;
}
