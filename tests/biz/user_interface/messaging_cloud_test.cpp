// Cloud messaging end to end: the Python test cloud talks through a real mosquitto over TLS to a device
// program that joins the cloud device SDK and the camera SDK. A service call travels broker -> cloud SDK ->
// device program -> ov_tessera_adapter -> message service -> handler, whose RRPC reply travels back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "broker_fixture.h"
#include "eventually.h"
#include "text.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ReadFile;
using testsupport::SourcePath;
using testsupport::TempDir;

// The capability reports follow the connection; the RRPC reply's id is the cloud SDK's running counter.
const char* const kConnected = R"(
  {"expect": {"suffix": "vision/biz/dev/monitor/upstream",
              "pattern": "\\{\"version\":\"1.0\",\"method\":\"IpcVersion\",\"params\":\\{\"version\":\"orvia_([^_\"]*_){5}\",\"pic\":\"obx\"\\}\\}"}},
  {"expect": {"suffix": "thing/event/property/post",
              "pattern": "\\{\"id\":\"\\d+\",\"version\":\"1.0\",\"params\":\\{\"EncryptTypeList\":\\[0\\]\\},\"method\":\"thing.event.property.post\"\\}"}},
  {"expect": {"suffix": "thing/event/property/post",
              "pattern": "\\{\"id\":\"\\d+\",\"version\":\"1.0\",\"params\":\\{\"UploadPictureType\":1\\},\"method\":\"thing.event.property.post\"\\}"}},
  {"expect": {"suffix": "thing/event/property/post",
              "pattern": "\\{\"id\":\"\\d+\",\"version\":\"1.0\",\"params\":\\{\"PreRecordSupport\":1\\},\"method\":\"thing.event.property.post\"\\}"}},)";

// A month query answered, proof that the device still listens and answers; then the device program ends.
const char* const kAnsweredThenQuit = R"(
  {"send": "rrpc", "rrpc_id": "998877", "id": "104", "method": "thing.service.QueryMonthRecord",
   "params": {"Month": "202612"}},
  {"expect": {"suffix": "rrpc/response/998877",
              "pattern": "\\{\"id\":\"\\d+\",\"code\":200,\"data\":\\{\"RecordFlags\":\"01\"\\}\\}"}},
  {"send": "service", "name": "Quit", "id": "106", "params": {}}
])";

class MessagingCloud : public ::testing::Test {
protected:
    // Runs the test cloud on the steps (a JSON list's inner text) against the device program, until both end.
    void RunScenario(const std::string& steps) {
        ASSERT_TRUE(fixture_.Start());
        ASSERT_TRUE(testsupport::WriteFile(dir_.File("scenario.json"), "[" + steps));
        const tessera::testing::TestDevice& device = fixture_.device();
        ChildProcess cloud;
        ASSERT_TRUE(cloud.Start({"/usr/bin/python3", SourcePath("tests/peers/test_cloud.py"), "--port",
                                 std::to_string(fixture_.port()), "--cafile", fixture_.certs().Path("ca.crt"), "--user",
                                 tessera::testing::BrokerFixture::kObserverUser, "--password",
                                 tessera::testing::BrokerFixture::kObserverPassword, "--product-key",
                                 device.product_key, "--device-name", device.device_name, "--scenario",
                                 dir_.File("scenario.json")},
                                dir_.File("cloud.log")));
        ASSERT_TRUE(testsupport::Eventually([&] { return CloudLog().find("READY") != std::string::npos; }, 1500))
            << CloudLog();
        ChildProcess device_program;
        ASSERT_TRUE(device_program.Start(
            {MESSAGING_TEST_DEVICE, "--broker-port", std::to_string(fixture_.port()), "--broker-ca",
             fixture_.certs().Path("ca.crt"), "--product-key", device.product_key, "--device-name",
             device.device_name, "--device-secret", device.device_secret},
            dir_.File("device.log")));
        EXPECT_TRUE(testsupport::Eventually([&] { return !cloud.Running(); }, 12000));
        EXPECT_TRUE(testsupport::Eventually([&] { return !device_program.Running(); }, 2000));
        EXPECT_NE(CloudLog().find("SCENARIO PASSED"), std::string::npos)
            << CloudLog() << "\n--- device ---\n" << DeviceLog();
        EXPECT_NE(DeviceLog().find("messaging test device done"), std::string::npos);
    }

    std::string CloudLog() const { return ReadFile(dir_.File("cloud.log")); }
    std::string DeviceLog() const { return ReadFile(dir_.File("device.log")); }

    // The device's lines about dropped messages, from "Dropped " on, each checked to be a warning.
    std::vector<std::string> DropLines() const {
        std::vector<std::string> drops;
        for (const std::string& line : testsupport::NonEmptyLines(DeviceLog())) {
            size_t at = line.find("Dropped ");
            if (at == std::string::npos) continue;
            EXPECT_TRUE(line.find("OV-WARN") != std::string::npos || line.find("[wrn]") != std::string::npos) << line;
            std::string text = line.substr(at);
            for (const std::string tail : {"\r", "\033[0m"}) {
                if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
                    text.resize(text.size() - tail.size());
                }
            }
            drops.push_back(text);
        }
        return drops;
    }

    tessera::testing::BrokerFixture fixture_;
    TempDir dir_;
};

TEST_F(MessagingCloud, ServiceCallIsAnsweredAndCapabilitiesFollowTheConnection) {
    RunScenario(std::string(kConnected) + R"(
  {"send": "service", "name": "StopVoiceIntercom", "id": "105", "params": {}},
  {"expect_none": {"suffix": "thing/service/StopVoiceIntercom_reply", "within": 1.0}},)" +
                kAnsweredThenQuit);
}

// A malformed or unknown command: what the cloud sends, and the one line the device logs about it.
struct Refusal {
    const char* step;
    const char* line;  // after "Dropped message on /sys/a1B2/cam01/" when it begins with "/"
};

// Every refused command leaves exactly its own warning and nothing else happens: no reply, no handler, no
// disconnection. Cases of one reason are a second and a half apart, as the warnings are paced. The two SDKs
// log from different steps of the receive loop, so the lines are compared in no particular order.
TEST_F(MessagingCloud, EachRefusedCommandLeavesOneWarningWithItsTopicAndReason) {
    const std::string big(20000, 'x');
    const std::string big_step = R"({"send": "raw", "suffix": "thing/service/StartPushStreaming", "payload": ")" + big +
                                 R"("},)";
    const std::vector<Refusal> refusals = {
        {R"({"send": "raw", "suffix": "thing/service/StartPushStreaming", "payload": "{\"id\":\"1\",\"version\":\"1.0\",\"params\":{\"PushUrl\""},)",
         "/thing/service/StartPushStreaming: not JSON"},
        {R"({"send": "raw", "suffix": "thing/service/StartPushStreaming", "payload": "{\"id\":\"2\",\"version\":\"1.0\",\"params\":\"rtmp://x\",\"method\":\"thing.service.StartPushStreaming\"}"},)",
         "/thing/service/StartPushStreaming: member \"params\" of the wrong type"},
        {R"({"send": "raw", "suffix": "thing/service/StartPushStreaming", "payload": "{\"id\":\"3\",\"version\":\"1.0\",\"method\":\"thing.service.StartPushStreaming\"}"},)",
         "/thing/service/StartPushStreaming: required member \"params\" missing"},
        {R"({"send": "raw", "suffix": "thing/service/StartPushStreaming", "payload": "[\"id\"]"},)",
         "/thing/service/StartPushStreaming: not a JSON object"},
        {R"({"send": "service", "name": "StopVoiceIntercom", "id": "105", "params": {}},)",
         "Dropped service StopVoiceIntercom (id 105): unknown service"},
        {R"({"send": "service", "name": "StartPushStreaming", "id": "110", "params": {"StreamType": 0}},)",
         "Dropped service StartPushStreaming (id 110): payload not usable"},
        {R"({"send": "service", "name": "StartVod", "id": "111",
             "params": {"FileName": "a.mp4", "SessionID": "s1", "PushUrl": "rtmp://127.0.0.1:1/live?token=T/cam"}},)",
         "Dropped service StartVod (id 111): file name not usable"},
        {R"({"send": "service", "name": "StartVoiceIntercom", "id": "112",
             "params": {"IntercomUrl": "rtmp://127.0.0.1:1/live?token=T/talk",
                        "Key": "{\"key\":\"MDEyMzQ1Njc4OWFiY2Rl\",\"iv\":\"MDEyMzQ1Njc4OWFiY2RlZg==\"}"}},)",
         "Dropped service StartVoiceIntercom (id 112): encrypt key not usable"},
        {R"({"send": "service", "name": "StartP2PStreaming", "id": "113",
             "params": {"SignalUrl": "x", "StunUrl": "no-port"}},)",
         "Dropped service StartP2PStreaming (id 113): URL not usable"},
        {R"({"send": "raw", "suffix": "vision/biz/dev/SendMessageToDev/invoke", "payload": ""},)",
         "/vision/biz/dev/SendMessageToDev/invoke: empty payload"},
        {R"({"send": "raw", "suffix": "vision/biz/dev/Nothing/invoke", "payload": "{}"},)",
         "Dropped message on /vision/biz/dev/Nothing/invoke: unknown SDK-channel topic"},
        {big_step.c_str(),
         "/thing/service/StartPushStreaming: mqtt read buffer is too short, mqttReadBufLen : 16384, "
         "remainDataLen : 20054"},
        {R"({"sleep": 1.5}, {"send": "property_set", "id": "7", "params": [1]},
            {"expect": {"suffix": "thing/service/property/set_reply", "payload": "{\"id\":\"7\",\"code\":400,\"data\":{}}"}},)",
         "/thing/service/property/set: member \"params\" of the wrong type"},
        {R"({"send": "raw", "topic": "/ext/ntp/a1B2/cam01/response", "payload": "serverSendTime"},)",
         "/ext/ntp/a1B2/cam01/response: not JSON"},
        {R"({"sleep": 1.5}, {"send": "raw", "suffix": "rrpc/request/55", "payload": "{\"id\":5,\"version\":\"1.0\",\"params\":{},\"method\":\"thing.service.QueryMonthRecord\"}"},)",
         "/rrpc/request/55: member \"id\" of the wrong type"},
        {R"({"send": "service", "name": "TriggerPicCapture", "id": "114", "params": {}},)",
         "Dropped service TriggerPicCapture (id 114): payload not usable"},
    };
    std::string steps = kConnected;
    std::vector<std::string> expected;
    for (const Refusal& refusal : refusals) {
        steps += refusal.step;
        std::string line = refusal.line;
        if (line.rfind("/ext/", 0) == 0) line = "Dropped message on " + line;
        if (line[0] == '/') line = "Dropped message on /sys/a1B2/cam01" + line;
        expected.push_back(line);
    }
    steps += R"(
  {"expect_none": {"suffix": "thing/service/StartPushStreaming_reply", "within": 0.5}},
  {"expect_none": {"suffix": "thing/service/StopVoiceIntercom_reply", "within": 0.1}},
  {"expect_none": {"suffix": "rrpc/response/55", "within": 0.1}},)";
    RunScenario(steps + kAnsweredThenQuit);
    std::vector<std::string> drops = DropLines();
    std::sort(drops.begin(), drops.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drops, expected) << DeviceLog();
    const std::string log = DeviceLog();
    EXPECT_EQ(log.find("key:StartPushStreaming"), std::string::npos) << "the stream session got a command";
    EXPECT_EQ(log.find("disconnected"), std::string::npos) << log;
}

// A burst of 10,000 malformed messages of three kinds: the device logs a bounded number of lines, counts
// the held-back ones of each kind once the second has passed with no further message, stays connected, and
// answers a valid command right after.
TEST_F(MessagingCloud, AFloodOfMalformedMessagesLeavesABoundedLogAndAWorkingDevice) {
    const auto start = std::chrono::steady_clock::now();
    RunScenario(std::string(kConnected) + R"(
  {"send": "raw", "suffix": "thing/service/StartPushStreaming", "payload": "{\"id\":", "repeat": 4000},
  {"send": "raw", "suffix": "vision/biz/dev/Nothing/invoke", "payload": "{}", "repeat": 3000},
  {"send": "raw", "suffix": "thing/service/StopVoiceIntercom", "repeat": 3000,
   "payload": "{\"id\":\"9\",\"version\":\"1.0\",\"params\":{},\"method\":\"thing.service.StopVoiceIntercom\"}"},
  {"sleep": 1.5},
  {"send": "raw", "suffix": "thing/service/StartPushStreaming", "payload": "{\"id\":"},)" +
                kAnsweredThenQuit);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const std::string log = DeviceLog();
    // Four reasons (the three kinds and the full event queue), each at most five lines and a count a
    // second, beside the forty-odd lines of start-up, the month query and the end.
    const size_t bound = 4 * 6 * (static_cast<size_t>(seconds.count()) + 1) + 80;
    EXPECT_LT(testsupport::NonEmptyLines(log).size(), bound) << log;
    EXPECT_NE(log.find("Not logged: "), std::string::npos) << log;
    for (const std::string held : {"more dropped messages like the last on /sys/a1B2/cam01/thing/service/"
                                   "StartPushStreaming: not JSON",
                                   "more dropped messages: unknown SDK-channel topic"}) {
        EXPECT_NE(log.find(held), std::string::npos) << held << "\n" << log;
    }
    EXPECT_EQ(log.find("disconnected"), std::string::npos) << log;
}

// Two refusals of one reason close together each leave their line: an operator sees both bad keys.
TEST_F(MessagingCloud, TwoBadIntercomKeysCloseTogetherEachLeaveTheirLine) {
    RunScenario(std::string(kConnected) + R"(
  {"send": "service", "name": "StartVoiceIntercom", "id": "201",
   "params": {"IntercomUrl": "rtmp://127.0.0.1:1/live?token=T/talk",
              "Key": "{\"key\":\"MDEyMzQ1Njc4OWFiY2Rl\",\"iv\":\"MDEyMzQ1Njc4OWFiY2RlZg==\"}"}},
  {"sleep": 0.3},
  {"send": "service", "name": "StartVoiceIntercom", "id": "202",
   "params": {"IntercomUrl": "rtmp://127.0.0.1:1/live?token=T/talk",
              "Key": "{\"key\":\"MDEyMzQ1Njc4OWFiY2RlZmc=\",\"iv\":\"MDEyMzQ1Njc4OWFiY2RlZg==\"}"}},
  {"expect_none": {"suffix": "thing/service/StartVoiceIntercom_reply", "within": 0.5}},)" +
                kAnsweredThenQuit);
    EXPECT_EQ(DropLines(), (std::vector<std::string>{
                               "Dropped service StartVoiceIntercom (id 201): encrypt key not usable",
                               "Dropped service StartVoiceIntercom (id 202): encrypt key not usable"}))
        << DeviceLog();
}

}  // namespace
