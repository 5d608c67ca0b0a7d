// The thing model end to end: the test device program against the Python test cloud over mosquitto.
#include <gtest/gtest.h>

#include <string>

#include "broker_fixture.h"
#include "tessera_hal.h"

namespace tessera {
namespace {

using testsupport::ChildProcess;
using testsupport::ReadFile;
using testsupport::SourcePath;
using testsupport::TempDir;

// Replies are checked byte for byte; ids the device counts itself are matched by pattern.
const char* const kScenario = R"([
  {"expect": {"suffix": "thing/status/update",
              "pattern": "\\{\"id\":\"\\d+\",\"params\":\\{\"_sys_device_mid\":\"example.demo.module-id\",\"_sys_device_pid\":\"example.demo.partner-id\"\\}\\}"}},
  {"expect": {"topic": "/ota/device/inform/a1B2/cam01", "pattern": "\\{\"id\":\"\\d+\",\"params\":\\{\"version\":\"[^\"]*\"\\}\\}"}},
  {"expect": {"suffix": "thing/event/property/post",
              "pattern": "\\{\"id\":\"\\d+\",\"version\":\"1.0\",\"params\":\\{\"ready\":1\\},\"method\":\"thing.event.property.post\"\\}"}},
  {"send": "property_set", "id": "101", "params": {"StreamVideoQuality": 1}},
  {"expect": {"suffix": "thing/service/property/set_reply", "payload": "{\"id\":\"101\",\"code\":200,\"data\":{}}"}},
  {"expect": {"suffix": "thing/event/property/post",
              "pattern": "\\{\"id\":\"\\d+\",\"version\":\"1.0\",\"params\":\\{\"StreamVideoQuality\":1\\},\"method\":\"thing.event.property.post\"\\}"}},
  {"send": "service", "name": "Echo", "id": "102", "params": {"a": 1, "b": "x"}},
  {"expect": {"suffix": "thing/service/Echo_reply", "payload": "{\"id\":\"102\",\"code\":200,\"data\":{\"a\":1,\"b\":\"x\"}}"}},
  {"send": "service", "name": "Fail", "id": "103", "params": {}},
  {"expect": {"suffix": "thing/service/Fail_reply", "payload": "{\"id\":\"103\",\"code\":400,\"data\":{\"reason\":\"refused\"}}"}},
  {"send": "rrpc", "rrpc_id": "998877", "id": "104", "method": "thing.service.Echo", "params": {"q": 2}},
  {"expect": {"suffix": "rrpc/response/998877", "payload": "{\"id\":\"104\",\"code\":200,\"data\":{\"q\":2}}"}},
  {"send": "raw", "suffix": "vision/p2p/dev/data/downstream", "payload": "{\"sdp\":\"v=0\"}"},
  {"expect": {"suffix": "vision/p2p/dev/data/upstream", "payload": "{\"sdp\":\"v=0\"}"}},
  {"send": "raw", "suffix": "vision/biz/dev/StreamGroupOfPicture/invoke", "payload": "{\"gop\":2}"},
  {"expect": {"suffix": "vision/biz/dev/StreamGroupOfPicture/invoke_reply", "payload": "{\"gop\":2}"}},
  {"send": "raw", "suffix": "vision/p2p/dev/data/downstream", "payload": "[1,2]"},
  {"expect_none": {"suffix": "vision/p2p/dev/data/upstream", "within": 1.0}},
  {"send": "raw", "suffix": "thing/service/Echo", "payload": "{\"id\":\"105\",\"params\":{}}"},
  {"expect_none": {"suffix": "thing/service/Echo_reply", "within": 1.0}},
  {"send": "service", "name": "QueryTime", "id": "106", "params": {}},
  {"expect": {"topic": "/ext/ntp/a1B2/cam01/request", "payload": "{\"deviceSendTime\":\"1234\"}"}},
  {"send": "raw", "topic": "/ext/ntp/a1B2/cam01/response",
   "payload": "{\"deviceSendTime\":\"1234\",\"serverRecvTime\":\"1700000000000\",\"serverSendTime\":\"1700000000123\"}"},
  {"expect": {"suffix": "thing/event/property/post",
              "pattern": "\\{\"id\":\"\\d+\",\"version\":\"1.0\",\"params\":\\{\"utc\":\"1700000000123\"\\},\"method\":\"thing.event.property.post\"\\}"}},
  {"send": "service", "name": "TriggerAlarm", "id": "107", "params": {"level": 3}},
  {"expect": {"suffix": "thing/event/Alarm/post",
              "pattern": "\\{\"id\":\"\\d+\",\"version\":\"1.0\",\"params\":\\{\"level\":3\\},\"method\":\"thing.event.Alarm.post\"\\}"}},
  {"send": "event_notify", "id": "108", "params": {"note": "n"}},
  {"expect": {"suffix": "_thing/event/notify_reply", "payload": "{\"id\":\"108\",\"code\":200,\"data\":{}}"}},
  {"send": "service", "name": "Quit", "id": "109", "params": {}}
])";

// Polls done every 50 ms until it holds or max_ms has passed, then checks once more, so a
// condition that turns true during the last sleep still counts. With max_ms 120 it checks at 0, 50
// and 100 ms and once more after the third sleep, at about 150 ms; it returns false only if that
// final check fails.
bool WaitFor(const std::function<bool()>& done, int max_ms) {
    for (int waited = 0; waited < max_ms; waited += 50) {
        if (done()) return true;
        HAL_SleepMs(50);
    }
    return done();
}

// Starts the broker, writes the scenario to a file, starts the Python cloud and waits for it to
// print READY, then starts the device program, waits for both to exit and checks both logs for
// their success lines.
TEST(ThingModelCloud, DeviceAnswersTheCloudByteForByte) {
    testing::BrokerFixture fixture;
    ASSERT_TRUE(fixture.Start());
    TempDir dir;
    // The scenario reaches the cloud only as this file, named by --scenario below.
    ASSERT_TRUE(testsupport::WriteFile(dir.File("scenario.json"), kScenario));
    const testing::TestDevice& device = fixture.device();

    ChildProcess cloud;
    // The cloud logs in with the fixture's observer user, not the device's credentials, and is
    // given the device's product key and name so it can build the device's topics; its output goes
    // to cloud.log, which is the test's only view of it.
    ASSERT_TRUE(cloud.Start({"/usr/bin/python3", SourcePath("tests/peers/test_cloud.py"), "--port",
                             std::to_string(fixture.port()), "--cafile", fixture.certs().Path("ca.crt"), "--user",
                             testing::BrokerFixture::kObserverUser, "--password",
                             testing::BrokerFixture::kObserverPassword, "--product-key", device.product_key,
                             "--device-name", device.device_name, "--scenario", dir.File("scenario.json")},
                            dir.File("cloud.log")));
    // The device starts only after the cloud has printed READY, so the status, version and
    // property posts it makes first are not published before the cloud listens for them. The cloud
    // gets 15 s, and on a timeout its log is printed.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(dir.File("cloud.log")).find("READY") != std::string::npos; }, 15000))
        << ReadFile(dir.File("cloud.log"));

    ChildProcess device_program;
    // The device program connects to the same broker port, trusts the fixture's CA and logs in
    // with the device's key, name and secret.
    ASSERT_TRUE(device_program.Start({TESSERA_TEST_DEVICE, "--broker-port", std::to_string(fixture.port()),
                                      "--broker-ca", fixture.certs().Path("ca.crt"), "--product-key", device.product_key,
                                      "--device-name", device.device_name, "--device-secret", device.device_secret},
                                     dir.File("device.log")));
    // The cloud gets up to 60 s to play the whole scenario and exit, then the device up to 10 s to
    // exit. These are EXPECTs, so a timeout still lets the log checks below run and print.
    EXPECT_TRUE(WaitFor([&] { return !cloud.Running(); }, 60000));
    EXPECT_TRUE(WaitFor([&] { return !device_program.Running(); }, 10000));
    std::string cloud_log = ReadFile(dir.File("cloud.log"));
    // An exit alone is not success: the cloud must have written SCENARIO PASSED, and on failure
    // both logs are printed.
    EXPECT_NE(cloud_log.find("SCENARIO PASSED"), std::string::npos)
        << cloud_log << "\n--- device ---\n" << ReadFile(dir.File("device.log"));
    // The device must also have reached its own closing line.
    EXPECT_NE(ReadFile(dir.File("device.log")).find("test device done"), std::string::npos);
}

}  // namespace
}  // namespace tessera
