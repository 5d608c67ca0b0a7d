/*
 * Runs each stream session test against a freshly started SDK. SetUp destroys any old instance,
 * starts the SDK with the test device secret, points cloud publishes at the recording publisher
 * and reports the adapter connected. Command and Settle then wait on the event queue and then the
 * user timer queue, and device calls and start ids are read back from the shared recorder.
 */
#include "stream_session_harness.h"

#include <cstdio>
#include <cstring>
#include <future>

#include "biz/user_interface/message_service.h"
#include "common/timer_service.h"
#include "test_config.h"
#include "utils/logger.h"

namespace sessiontest {

namespace {

// Queues a zero-delay task that fulfils the promise and blocks until it runs, so the tasks queued
// before it have had their turn. If AddTask returns nonzero, nothing waits, and the stack promise
// outlives the task only because of that wait.
void Drain(TimerService* queue) {
    std::promise<void> done;
    TimerTaskProperty task;
    task.process = [](void* arg) { static_cast<std::promise<void>*>(arg)->set_value(); };
    task.arg = &done;
    if (queue->AddTask(task, 0) == 0) done.get_future().wait();
}

}  // namespace

ov_config_s StreamSessionTest::Config() const {
    ov_config_s config = testconfig::ValidConfig();
    snprintf(config.device_secret, sizeof config.device_secret, "%s", kDeviceSecret);
    return config;
}

void StreamSessionTest::SetUp() {
    // Destroys any SDK a previous test left running and clears the recorder, so ids and recorded
    // calls start fresh.
    ov_destroy();
    testconfig::DeviceRecorder::Get().Clear();
    testconfig::DeviceRecorder::Get().callback_sleep_ms = 0;
    const ov_config_s config = Config();
    ASSERT_EQ(ov_init(&config), 0) << logs_.Dump();
    MessageService::GetInstance()->SetPublisher(publisher_);
    drop_clock_.Install();
    ASSERT_EQ(ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, nullptr), 0);
    messagingtest::DrainNetworkQueue();
    // Drops the start-up logging so Errors and Warnings see only the test's own messages.
    logs_.Clear();
}

void StreamSessionTest::TearDown() { ov_destroy(); }

int StreamSessionTest::Command(const std::string& name, const std::string& payload) {
    const int result = testconfig::CloudMessage(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, "msg-" + name, name, payload);
    Settle();
    return result;
}

int StreamSessionTest::ChannelMessage(const std::string& topic, const std::string& payload) {
    return testconfig::CloudMessage(OV_TESSERA_ADAPTER_TYPE_ORVIA, "", topic, payload);
}

void StreamSessionTest::Settle() {
    Drain(TimerService::GetEventInstance());
    Drain(TimerService::GetUserInstance());
}

std::vector<std::string> StreamSessionTest::DeviceCalls() {
    std::vector<std::string> calls;
    for (const std::string& text : testconfig::DeviceRecorder::Get().Texts()) {
        // Prefix test: rfind from position 0 matches only texts that begin with "end ".
        if (text.rfind("end ", 0) != 0) calls.push_back(text);
    }
    return calls;
}

std::vector<int> StreamSessionTest::StartedIds() {
    std::vector<int> ids;
    for (const std::string& call : DeviceCalls()) {
        int id = 0;
        // "start 1 type 1 ..." yields 1; texts not starting with "start " are skipped.
        if (sscanf(call.c_str(), "start %d ", &id) == 1) ids.push_back(id);
    }
    return ids;
}

std::vector<std::string> StreamSessionTest::Errors() const { return logs_.Messages(LEVEL_ERROR); }

std::vector<std::string> StreamSessionTest::Warnings() const { return logs_.Messages(LEVEL_WARN); }

std::string PushPayload(const std::string& url, int stream_type, const std::string& extra) {
    return "{\"PushUrl\":\"" + url + "\",\"StreamType\":" + std::to_string(stream_type) +
           (extra.empty() ? "" : "," + extra) + "}";
}

std::string CloudUrl(int port, const std::string& stream, const std::string& query) {
    return "rtmp://127.0.0.1:" + std::to_string(port) + "/live?token=T" + (query.empty() ? "" : "&" + query) + "/" +
           stream;
}

std::string EncryptKeyMember(const std::string& key, const std::string& iv) {
    return "\"EncryptKey\":\"{\\\"key\\\":\\\"" + key + "\\\",\\\"iv\\\":\\\"" + iv + "\\\"}\"";
}

}  // namespace sessiontest
